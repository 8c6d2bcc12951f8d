// The upload adapter's own rules, without the upload library: the result table, items and
// history as JSON, the callbacks' way to the transfer manager, the login record and the
// checks that come before any library call.
#include <boost/property_tree/json_parser.hpp>

#include "base/platform/platform_library.h"
#include "base/util/convert_ids.h"
#include "base/util/digest.h"
#include "quayforge/sdk/upload/tcu_sdk_wrapper.h"
#include "tests/quayforge_sdk/upload_fixture.h"

namespace {

using boost::property_tree::ptree;

class UploadAdapterTest : public sdk_test::UploadFixture {
protected:
    void SetUp() override {
        UploadFixture::SetUp();
        // No upload library at all: every wrapper answers 1000.
        auto libraries = utility::get_library_manager();
        ASSERT_TRUE(libraries);
        (void)libraries->unregister_library(base::platform::kLibraryUpload);
    }
    static std::string login(const std::string& uk_member, const std::string& extra = "") {
        return "{" + uk_member + R"(,"cookies":["TMUSS=t1","STOKEN=s1"],"sign_key":"k","tmuss":"t1","vip_flag":1)" +
               extra + "}";
    }
    static ptree parse(const std::string& text) {
        ptree tree;
        EXPECT_TRUE(base::util::read_json_bounded(text, tree)) << text;
        return tree;
    }
};

TEST(UploadErrnoTable, EveryLibraryCodeHasItsKernelCode) {
    const std::pair<int, int> rows[] = {{0, 0}, {1, 2}, {2, 7},  {3, 6},  {4, 5},  {5, 3},  {6, 1},
                                        {7, 8}, {8, 9}, {9, 5}, {10, 2}, {11, 1}, {-1, 1}, {1000, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        EXPECT_EQ(row.second, sdk::from_tcu_errno(row.first));
    }
}

TEST(ConvertIds, NumbersAndTextsFromJsonArrays) {
    struct Case {
        const char* name;
        const char* text;
        int code;
        std::vector<std::uint32_t> numbers;
    } cases[] = {
        {"numbers and numeric texts", R"([1,"2",30])", 0, {1, 2, 30}},
        {"a leading minus is negated", "[-1]", 0, {4294967295u}},
        {"an empty array is every task", "[]", 0, {}},
        {"not JSON", "[1,", 7, {}},
        {"a word", R"(["a"])", 7, {}},
        {"an empty element", R"([""])", 7, {}},
        {"an object", R"({"a":1})", 7, {}},
        {"empty text", "", 7, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> ids;
        EXPECT_EQ(c.code, base::util::convert_ids(c.text, ids));
        EXPECT_EQ(c.numbers, ids);
    }
    std::vector<std::string> texts;
    EXPECT_EQ(0, base::util::convert_ids(R"(["a",2])", texts));
    EXPECT_EQ((std::vector<std::string>{"a", "2"}), texts);
    EXPECT_EQ(7, base::util::convert_ids(nullptr, texts));
}

TEST_F(UploadAdapterTest, LoginRecordTakesTheLoginTextAndMakesNoKeyOfTheUserKey) {
    struct Case {
        const char* name;
        std::string text;
        int code;
        const char* uk;
    } cases[] = {
        {"uk as a number", login(R"("uk":1001)"), 1000, "1001"},
        {"uk as text", login(R"("uk":"1001")"), 1000, "1001"},
        {"uk empty", login(R"("uk":"")"), 7, ""},
        {"uk missing", login(R"("other":1)"), 7, ""},
        {"vip flag as digits", R"({"uk":"7","cookies":[],"sign_key":"k","tmuss":"t","vip_flag":"3"})", 1000, "7"},
        {"vip flag a word", R"({"uk":"7","cookies":[],"sign_key":"k","tmuss":"t","vip_flag":"yes"})", 7, ""},
        {"sign key missing", R"({"uk":"7","cookies":[],"tmuss":"t","vip_flag":0})", 7, ""},
        {"tmuss missing", R"({"uk":"7","cookies":[],"sign_key":"k","vip_flag":0})", 7, ""},
        {"cookies missing", R"({"uk":"7","sign_key":"k","tmuss":"t","vip_flag":0})", 7, ""},
        {"not JSON", "{uk", 7, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a library a logout is refused (1000) and keeps the login: each case starts
        // from a fresh adapter.
        g_object_upload_sdk_adapter.uninitialize();
        ASSERT_EQ(0, g_object_upload_sdk_adapter.initialize());
        EXPECT_EQ(c.code, adapter()->set_login_state(c.text.c_str()));
        const TCUSDKInitParam param = adapter()->init_param();
        EXPECT_EQ(c.uk, param.uk);
        if (c.code == 7) {
            EXPECT_TRUE(param.app_id.empty()) << "left logged out";
            EXPECT_EQ(0, adapter()->clear_login_state()) << "nothing to log out: no library call";
            continue;
        }
        EXPECT_EQ("146207", param.app_id);
        EXPECT_EQ("0", param.cid);
        EXPECT_TRUE(param.mdr.empty()) << "no key made from the user key";
        EXPECT_NE(base::util::md5("tolmera_" + param.uk), param.mdr);
        EXPECT_TRUE(param.reserved_text.empty());
        EXPECT_FALSE(param.device_id.empty());
        EXPECT_NE(nullptr, param.task_end_fn);
        EXPECT_EQ(1000, adapter()->clear_login_state()) << "the library's refusal keeps the login";
    }
    EXPECT_EQ(7, adapter()->set_login_state(nullptr));
    EXPECT_EQ(1000, adapter()->set_login_state(login(R"("uk":"9")", R"(,"mdr":"given")").c_str()));
    const TCUSDKInitParam param = adapter()->init_param();
    EXPECT_EQ("given", param.mdr);
    EXPECT_EQ((std::vector<std::string>{"TMUSS=t1", "STOKEN=s1"}), param.cookies);
    EXPECT_EQ("t1", param.tmuss);
    EXPECT_EQ(1, param.vip_flag);
}

TEST_F(UploadAdapterTest, SwitchMovesAppIdAndSpaceAndChecksComeBeforeTheLibrary) {
    EXPECT_EQ(7, adapter()->switch_enterprise_space(""));
    EXPECT_EQ(5, adapter()->switch_enterprise_space("2001")) << "nobody signed in";
    EXPECT_EQ(5, adapter()->upload_general_files("0", "[]"));
    EXPECT_EQ(7, adapter()->upload_general_files("", "[]"));
    ASSERT_EQ(1000, adapter()->set_login_state(login(R"("uk":"1001")").c_str()));
    EXPECT_EQ(1000, adapter()->upload_general_files("0", "[]")) << "checks passed, no library";
    EXPECT_EQ(0, adapter()->switch_enterprise_space("0")) << "already open";
    EXPECT_EQ(1000, adapter()->switch_enterprise_space("2001"));
    EXPECT_EQ("47120896", adapter()->init_param().app_id);
    EXPECT_EQ(11, adapter()->upload_general_files("0", "[]"));
    EXPECT_EQ(11, adapter()->enqueue_all_task("0"));
    EXPECT_EQ(1000, adapter()->switch_enterprise_space("0"));
    EXPECT_EQ("146207", adapter()->init_param().app_id);

    struct Case {
        const char* name;
        int code;
        std::function<int()> call;
    } cases[] = {
        {"ordinary upload, second item lacks local_path", 1,
         [&] { return adapter()->upload_files_type("0", R"([{"local_path":"/a"},{"x":1}])", "/", 1, false); }},
        {"ordinary upload, unreadable items", 1, [&] { return adapter()->upload_files("0", "[", "/", true); }},
        {"chat items unreadable", 1, [&] { return adapter()->upload_chat_ai_file_type("{", "t"); }},
        {"knowledge items unreadable", 1, [&] { return adapter()->upload_ai_knowledge_file_type("{", "t"); }},
        {"online edit items unreadable", 1, [&] { return adapter()->upload_online_edit_files("0", "{", "t", true); }},
        {"sync item without revision", 1,
         [&] {
             return adapter()->upload_sync_items(parse(R"([{"local_path":"/a","server_path":"/b","owner_uk":"1"}])"), "");
         }},
        {"sync item owner_uk a word", 1,
         [&] {
             return adapter()->upload_sync_items(
                 parse(R"([{"local_path":"/a","server_path":"/b","owner_uk":"x","revision":"1"}])"), "");
         }},
        {"readable items reach the missing library", 1000,
         [&] { return adapter()->upload_files_type("0", "[]", "/", 1, false); }},
        {"ids not JSON", 7, [&] { return adapter()->enqueue_task("0", "[1,"); }},
        {"ids not numbers", 7, [&] { return adapter()->pause_task("0", R"(["a"])"); }},
        {"ids text missing", 7, [&] { return adapter()->delete_task("0", nullptr, false); }},
        {"negative kind of history", 7, [&] { return adapter()->delete_history_task_by_type(-1); }},
        {"history kind 0 reaches the library", 1000, [&] { return adapter()->delete_history_task_by_type(0); }},
        {"old task list empty", 7, [&] { return adapter()->add_old_task({}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, c.call());
    }
    ptree page;
    std::int32_t total = -1;
    EXPECT_EQ(7, adapter()->get_task_items(0, -1, 5, page, 1, &total)) << "a page cannot begin before the first item";
    EXPECT_EQ(-1, total);
    EXPECT_EQ(7, adapter()->get_task_items(0, 0, 5, page, 1, nullptr));
    EXPECT_EQ(1000, adapter()->get_task_items(0, 0, 5, page, 1, &total));
    EXPECT_FALSE(adapter()->is_sync_task_full()) << "no library: not full";
    std::int64_t request = 0;
    EXPECT_EQ(1000, adapter()->get_history_items("", 0, 10, &request));
    EXPECT_EQ(0, request);
}

TEST_F(UploadAdapterTest, TaskItemsAreTwentyTwoOrTwentyThreeTextsInTheOpenSpace) {
    TCUSDKTaskItem file;
    file.id = 7;
    file.size = 1 << 20;
    file.status = TCU_TASK_PAUSED;
    file.local_path = "/l/a.bin";
    file.is_calc_progress = true;
    ptree tree;
    ASSERT_EQ(0, adapter()->convert_item_to_ptree(file, tree));
    EXPECT_EQ(22u, tree.size());
    const char* order[] = {"id",        "is_dir",   "size",   "finish_size",      "local_path", "server_path",
                           "online_cache_path", "extra_info", "error", "cmd_type", "sequence", "batch_id",
                           "root_path", "name",     "status", "is_calc_progress", "rate",      "owner_uk",
                           "revision",  "cid",      "add_time", "cowork_id"};
    std::size_t index = 0;
    for (const auto& member : tree) EXPECT_EQ(order[index++], member.first);
    EXPECT_EQ("3", tree.get<std::string>("status"));
    EXPECT_EQ("1", tree.get<std::string>("is_calc_progress"));
    EXPECT_EQ("0", tree.get<std::string>("is_dir"));
    EXPECT_EQ(R"("id":"7")", base::util::convert_ptree_to_string(tree).substr(1, 8));

    TCUSDKTaskItem folder = file;
    folder.is_dir = true;
    ptree folder_tree;
    ASSERT_EQ(0, adapter()->convert_item_to_ptree(folder, folder_tree));
    EXPECT_EQ(23u, folder_tree.size());
    EXPECT_EQ("0", folder_tree.get<std::string>("child_count"));

    ASSERT_EQ(1000, adapter()->set_login_state(login(R"("uk":"1001")").c_str()));
    ASSERT_EQ(1000, adapter()->switch_enterprise_space("2001"));
    ptree later;
    ASSERT_EQ(0, adapter()->convert_item_to_ptree(file, later));
    EXPECT_EQ("2001", later.get<std::string>("cid"));
}

TEST(UploadHistoryItems, PageElementsHoldNineteenMembersAndSearchHitsEighteen) {
    TCUSDKHistoryItem root_folder;
    root_folder.is_dir = true;
    root_folder.server_path = "/up/";
    root_folder.name = "photos";
    root_folder.trans_status = TCU_TASK_FINISHED;
    TCUSDKHistoryItem child_folder = root_folder;
    child_folder.root_trans_id = "r1";
    TCUSDKHistoryItem file = root_folder;
    file.is_dir = false;
    ptree page;
    sdk::convert_history_items_to_ptree({root_folder, child_folder, file}, page);
    ASSERT_EQ(3u, page.size());
    std::vector<ptree> elements;
    for (const auto& e : page) elements.push_back(e.second);
    EXPECT_EQ(19u, elements[0].size());
    EXPECT_EQ("/up/photos", elements[0].get<std::string>("server_path")) << "a root folder shows its own path";
    EXPECT_EQ("/up/", elements[1].get<std::string>("server_path"));
    EXPECT_EQ("/up/", elements[2].get<std::string>("server_path")) << "a file never gets its name appended";
    EXPECT_EQ("0", elements[2].get<std::string>("is_download"));
    EXPECT_EQ("4", elements[2].get<std::string>("trans_status"));
    EXPECT_EQ("cowork_id", elements[0].back().first);

    std::vector<ptree> hits;
    sdk::convert_history_items_to_vector({root_folder}, hits);
    ASSERT_EQ(1u, hits.size());
    EXPECT_EQ(18u, hits[0].size());
    EXPECT_EQ(0u, hits[0].count("cowork_id"));

    ptree none;
    std::vector<ptree> no_hits;
    sdk::convert_history_items_to_ptree({}, none);
    sdk::convert_history_items_to_vector({}, no_hits);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(no_hits.empty());
}

TEST_F(UploadAdapterTest, CallbacksReachTheTransferManagerAsTrees) {
    TCUSDKTaskItem a;
    a.id = 1;
    TCUSDKTaskItem b = a;
    b.id = 2;
    b.meta = R"({"fs_id":99})";
    sdk::static_task_start_callback({a, b});
    sdk::static_task_progress_callback({});
    sdk::static_task_cmd_generated_callback({a});
    sdk::static_task_end_callback({a, b});
    sdk::static_task_cmd_change_callback(6);
    TCUSDKTaskItem failed = a;
    failed.local_path = "/l/x";
    failed.error = 31;
    sdk::static_task_cmd_error_callback(failed);
    TCUSDKHistoryItem h;
    h.name = "n";
    sdk::static_get_history_items_callback(0, 42, {h}, 40);
    sdk::static_search_history_items_callback(0, 43, {h, h}, 40);

    auto start = parse(tasks->reports("start").at(0).json);
    EXPECT_EQ(2u, start.get_child("start").size());
    auto progress = parse(tasks->reports("progress").at(0).json);
    EXPECT_TRUE(progress.get_child("progress").empty()) << "an empty batch is an empty node";
    auto generated = parse(tasks->reports("generated").at(0).json);
    EXPECT_EQ("1", generated.front().second.get<std::string>("id")) << "the array itself";
    auto end = parse(tasks->reports("end").at(0).json).get_child("end");
    ASSERT_EQ(2u, end.size());
    EXPECT_EQ(0u, end.front().second.count("meta")) << "an empty meta is left out";
    EXPECT_EQ("99", end.back().second.get<std::string>("meta.fs_id"));
    EXPECT_EQ("2", end.back().second.get<std::string>("task.id"));
    EXPECT_EQ("6", tasks->reports("changed").at(0).json);
    EXPECT_EQ("/l/x|0", tasks->reports("error").at(0).json);
    EXPECT_EQ(31, tasks->reports("error").at(0).error);
    auto history = tasks->reports("history").at(0);
    EXPECT_EQ(42, history.cookie);
    EXPECT_EQ(40, history.total);
    auto search = tasks->reports("search").at(0);
    EXPECT_EQ(43, search.cookie);
    EXPECT_EQ(2, search.total) << "the library's total is not passed on";

    // A late report after teardown changes nothing.
    g_object_upload_sdk_adapter.uninitialize();
    tasks->clear();
    sdk::static_task_progress_callback({a});
    EXPECT_TRUE(tasks->reports().empty());
    ASSERT_EQ(0, g_object_upload_sdk_adapter.initialize());
}

TEST_F(UploadAdapterTest, EncryptionWithoutResultLeavesTheOutValues) {
    char* buffer = reinterpret_cast<char*>(0x1);
    int length = -5;
    // No request-security manager runs here: nothing is produced.
    EXPECT_EQ(1, sdk::static_upload_sec_encrypt_uri("/rest/2.0/zdx/superfile2", "TMUSS=x", &buffer, &length));
    EXPECT_EQ(reinterpret_cast<char*>(0x1), buffer);
    EXPECT_EQ(-5, length);
    sdk::static_upload_free_encrypt_cookie_data(nullptr);
}

}  // namespace
