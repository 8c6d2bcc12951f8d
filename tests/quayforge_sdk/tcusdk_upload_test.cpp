// Uploads through the kernel's adapter and the upload library stand-in against the service
// emulator: bytes that arrive, every creation form, task control, history, and the library
// chosen beside the kernel.
#include <fstream>

#include "standins/kallunagent/kallun_agent.h"
#include "tests/quayforge_sdk/tcusdk_fixture.h"
#include "tools/testkit/exported_symbols.h"

namespace {

using boost::property_tree::ptree;

class TcusdkUploadTest : public sdk_test::TcusdkFixture {
protected:
    ptree parse(const std::string& text) {
        ptree tree;
        EXPECT_TRUE(base::util::read_json_bounded(text, tree)) << text;
        return tree;
    }
    std::vector<std::string> agent_lines(const std::string& needle) const {
        std::vector<std::string> found;
        std::ifstream file(box.file("agent.log"));
        for (std::string line; std::getline(file, line);) {
            if (line.find(needle) != std::string::npos) found.push_back(line);
        }
        return found;
    }
    bool idle() {
        return testkit::wait_until([&] { return top_level_tasks() == 0; }, std::chrono::seconds(120));
    }
};

TEST_F(TcusdkUploadTest, TheKernelChoosesTheLibraryBesideIt) {
    // The adapter started before the library was placed: started again, it finds it.
    g_object_upload_sdk_adapter.uninitialize();
    ASSERT_EQ(0, g_object_upload_sdk_adapter.initialize());
    const std::string path = box.file("Frameworks") + "/libtcusdk.so";
    EXPECT_TRUE(testkit::wait_until([&] { return !agent_lines("upload library " + path).empty(); }));
    EXPECT_EQ(35u, testkit::exported_symbols(path).size());
    for (const auto& name : testkit::exported_symbols(path)) EXPECT_EQ(0u, name.rfind("tcu_sdk_", 0)) << name;
}

TEST_F(TcusdkUploadTest, FileFolderAndLargeFileArriveWithEqualBytes) {
    login();
    const std::string small = sdk_test::random_bytes(1000, 1);
    const std::string large = sdk_test::random_bytes(96u << 20, 2);
    const std::string nested = sdk_test::random_bytes(5u << 20, 3);
    const std::string a = local("a.txt", small);
    const std::string big = local("big.bin", large);
    local("tree/one.txt", "one");
    local("tree/sub/two.bin", nested);
    ASSERT_EQ(0, adapter()->upload_files_type("0", items({a, big, box.file("local/tree")}), "/up", 1, false));
    EXPECT_TRUE(arrived("/up/a.txt", small));
    EXPECT_TRUE(arrived("/up/big.bin", large));
    EXPECT_TRUE(arrived("/up/tree/one.txt", "one"));
    EXPECT_TRUE(arrived("/up/tree/sub/two.bin", nested));
    ASSERT_TRUE(idle());

    // What the library sent: the login's cookie, user key and space, the shipped app id.
    const auto precreates = service.calls().since(0, "api/precreate");
    ASSERT_FALSE(precreates.empty());
    EXPECT_NE(std::string::npos, precreates[0].target.find("app_id=146207"));
    EXPECT_EQ("1001", precreates[0].uk);
    EXPECT_GE(service.calls().count("rest/2.0/zdx/superfile2"), 24u + 2u) << "96 MiB in 4 MiB blocks, and the rest";

    // The reports on their way to the transfer manager.
    EXPECT_FALSE(tasks->reports("generated").empty());
    EXPECT_FALSE(tasks->reports("start").empty());
    EXPECT_FALSE(tasks->reports("progress").empty());
    bool folder_end = false;
    for (const auto& end : tasks->reports("end")) {
        const ptree tree = parse(end.json);
        for (const auto& element : tree.get_child("end")) {
            if (element.second.get<std::string>("task.is_dir") == "1") {
                folder_end = true;
                EXPECT_EQ("2", element.second.get<std::string>("task.child_count"));
            } else {
                EXPECT_EQ(1u, element.second.count("meta")) << "the created file's record";
            }
        }
    }
    EXPECT_TRUE(folder_end);
}

TEST_F(TcusdkUploadTest, EveryCreationFormAndKindUploads) {
    login();
    struct Case {
        const char* name;
        std::string cloud_path;
        int kind;  // cmd_type in the history; 0 to skip the check
        std::function<int(const std::string& local_path)> create;
    } cases[] = {
        {"ordinary", "/forms/ordinary.txt", 1,
         [&](const std::string& p) { return adapter()->upload_files_type("0", items({p}), "/forms", 1, false); }},
        {"typed, web page images", "/forms/typed.txt", 2048,
         [&](const std::string& p) { return adapter()->upload_files_type("0", items({p}), "/forms", 2048, false); }},
        {"typed with priority ignores the kind", "/forms/priority.txt", 1,
         [&](const std::string& p) { return adapter()->upload_files_type("0", items({p}), "/forms", 16384, true); }},
        {"plain create", "/forms/plain.txt", 1,
         [&](const std::string& p) { return adapter()->upload_files("0", items({p}), "/forms", false); }},
        {"general", "/forms/general.txt", 1,
         [&](const std::string& p) {
             return adapter()->upload_general_files(
                 "0", nlohmann::json::array({{{"local_path", p}, {"server_path", "/forms"}}}).dump());
         }},
        {"backup", "/backup/backup.txt", 32,
         [&](const std::string& p) {
             return adapter()->upload_backup_files(parse(nlohmann::json::array({{{"local_path", p}, {"server_path", "/backup"}}}).dump()), 32);
         }},
        {"chat", "/chat/chat.txt", 32768,
         [&](const std::string& p) { return adapter()->upload_chat_ai_file_type(items({p}), "/chat"); }},
        {"knowledge", "/knowledge/knowledge.txt", 65536,
         [&](const std::string& p) { return adapter()->upload_ai_knowledge_file_type(items({p}), "/knowledge"); }},
        {"online edit", "/edit/edit.txt", 1024,
         [&](const std::string& p) {
             return adapter()->upload_online_edit_files(
                 "0", nlohmann::json::array({{{"local_path", p}, {"online_cache_path", p}}}).dump(), "/edit", true);
         }},
        {"sync", "/sync/sync.txt", 16,
         [&](const std::string& p) {
             return adapter()->upload_sync_items(
                 parse(nlohmann::json::array({{{"local_path", p}, {"server_path", "/sync/sync.txt"}, {"owner_uk", "1001"},
                                               {"revision", "0"}, {"need_copy", "true"}}})
                           .dump()),
                 "");
         }},
        {"sync check", "/check/check.txt", 2,
         [&](const std::string& p) { return adapter()->upload_sync_check_file(p, "/check"); }},
        {"full data check", "/full/full.txt", 2,
         [&](const std::string& p) { return adapter()->upload_diff_full_data_check_file(p, "/full"); }},
    };
    unsigned seed = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = sdk_test::random_bytes(3000 + seed, seed);
        ++seed;
        const std::string name = c.cloud_path.substr(c.cloud_path.rfind('/') + 1);
        ASSERT_EQ(0, c.create(local("forms/" + name, bytes)));
        EXPECT_TRUE(arrived(c.cloud_path, bytes));
    }
    ASSERT_TRUE(idle());
    // The kinds are kept with the history.
    tasks->clear();
    std::int64_t request = 0;
    ASSERT_EQ(0, adapter()->get_history_items("", 0, 100, &request));
    EXPECT_NE(0, request);
    ASSERT_TRUE(testkit::wait_until([&] { return !tasks->reports("history").empty(); }));
    const auto page = tasks->reports("history").at(0);
    EXPECT_EQ(request, page.cookie);
    EXPECT_EQ(static_cast<int>(std::size(cases)), page.total);
    std::map<std::string, std::string> kinds;
    for (const auto& element : parse(page.json)) {
        EXPECT_EQ(19u, element.second.size());
        kinds[element.second.get<std::string>("name")] = element.second.get<std::string>("cmd_type");
    }
    for (const auto& c : cases) {
        const std::string name = c.cloud_path.substr(c.cloud_path.rfind('/') + 1);
        EXPECT_EQ(std::to_string(c.kind), kinds[name]) << c.name;
    }
}

}  // namespace
