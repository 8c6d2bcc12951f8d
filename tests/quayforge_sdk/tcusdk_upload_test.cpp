// Uploads through the kernel's adapter and the upload library stand-in against the service
// emulator: bytes that arrive, every creation form, task control, history, and the library
// chosen beside the kernel.
#include <signal.h>

#include <fstream>

#include "standins/kallunagent/kallun_agent.h"
#include "tests/quayforge_sdk/tcusdk_fixture.h"
#include "tools/testkit/child_process.h"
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

namespace {

class TcusdkControlTest : public sdk_test::TcusdkFixture {
protected:
    ptree parse(const std::string& text) {
        ptree tree;
        EXPECT_TRUE(base::util::read_json_bounded(text, tree)) << text;
        return tree;
    }
    struct Counts {
        std::int32_t waiting = -1, running = -1, paused = -1, failed = -1;
        bool operator==(const Counts& o) const {
            return waiting == o.waiting && running == o.running && paused == o.paused && failed == o.failed;
        }
    };
    Counts counts() {
        Counts c;
        EXPECT_EQ(0, adapter()->get_task_count("0", 0, &c.waiting, &c.running, &c.paused, &c.failed));
        return c;
    }
    bool counts_become(Counts wanted) {
        return testkit::wait_until([&] { return counts() == wanted; }, std::chrono::seconds(60));
    }
    std::vector<std::string> page_ids(std::int32_t start, std::int32_t count, std::int32_t* total) {
        ptree page;
        EXPECT_EQ(0, adapter()->get_task_items(0, start, count, page, 0, total));
        std::vector<std::string> ids;
        for (const auto& item : page) ids.push_back(item.second.get<std::string>("id"));
        return ids;
    }
    ptree history_page(std::int64_t cursor, std::int32_t count, int* total = nullptr) {
        tasks->clear();
        std::int64_t request = 0;
        EXPECT_EQ(0, adapter()->get_history_items("", cursor, count, &request));
        EXPECT_NE(0, request);
        EXPECT_TRUE(testkit::wait_until([&] { return !tasks->reports("history").empty(); }));
        auto report = tasks->reports("history").at(0);
        EXPECT_EQ(request, report.cookie);
        if (total) *total = report.total;
        return report.json == "<empty>" ? ptree() : parse(report.json);
    }
};

TEST_F(TcusdkControlTest, PauseDeleteTopCountsAndSizesThenResume) {
    login();
    ASSERT_EQ(0, adapter()->set_max_task_count(1));
    ASSERT_EQ(0, adapter()->set_total_speed(256 << 10));  // slow enough to find the tasks running
    std::vector<std::string> paths, contents;
    for (int i = 0; i < 4; ++i) {
        contents.push_back(sdk_test::random_bytes((3u << 20) + static_cast<unsigned>(i), 40u + static_cast<unsigned>(i)));
        paths.push_back(local("c/file" + std::to_string(i) + ".bin", contents.back()));
    }
    ASSERT_EQ(0, adapter()->upload_files_type("0", items(paths), "/c", 1, false));
    ASSERT_TRUE(counts_become({3, 1, 0, 0}));
    std::int32_t total = 0;
    const std::vector<std::string> all = page_ids(0, 0, &total);
    ASSERT_EQ(4, total);
    EXPECT_EQ((std::vector<std::string>{all[1], all[2]}), page_ids(1, 2, &total)) << "start 1, count 2";
    EXPECT_EQ((std::vector<std::string>{all[3]}), page_ids(3, 5, &total)) << "a page past the end stops at the total";
    std::int64_t sizes[4] = {-1, -1, -1, -1};
    ASSERT_EQ(0, adapter()->get_task_size("0", 0, &sizes[0], &sizes[1], &sizes[2], &sizes[3]));
    EXPECT_EQ((3 << 20) * 4 + 1 + 2 + 3, sizes[0] + sizes[1]);
    EXPECT_EQ(0, sizes[2]);

    // Pause a waiting one, then the running one.
    ASSERT_EQ(0, adapter()->pause_task("0", ("[" + all[1] + "]").c_str()));
    EXPECT_TRUE(counts_become({2, 1, 1, 0}));
    ASSERT_EQ(0, adapter()->pause_task("0", ("[" + all[0] + "]").c_str()));
    EXPECT_TRUE(counts_become({1, 1, 2, 0})) << "the next one starts";
    std::int32_t w = 0, r = 0, p = 0, f = 0;
    ASSERT_EQ(0, adapter()->get_task_count_type("0", 0, 1, &w, &r, &p, &f));
    EXPECT_EQ(2, p);

    // The last one to the head of the queue; a deleted one never arrives.
    ASSERT_EQ(0, adapter()->top_task(static_cast<std::uint32_t>(std::stoul(all[3]))));
    EXPECT_EQ(all[3], page_ids(0, 1, &total).at(0));
    ASSERT_EQ(0, adapter()->delete_task("0", ("[" + all[2] + "]").c_str(), false));
    EXPECT_EQ(2, adapter()->delete_task("0", "[999]", false)) << "the library's refusal is answered";
    ASSERT_EQ(0, adapter()->set_total_speed(0));
    ASSERT_EQ(0, adapter()->enqueue_all_task("0"));
    EXPECT_TRUE(arrived("/c/file0.bin", contents[0]));
    EXPECT_TRUE(arrived("/c/file1.bin", contents[1]));
    EXPECT_TRUE(arrived("/c/file3.bin", contents[3]));
    EXPECT_TRUE(counts_become({0, 0, 0, 0}));
    EXPECT_FALSE(service.store().find("u1001", "/c/file2.bin").has_value());
    EXPECT_EQ(0, adapter()->add_old_task({nullptr}));
}

TEST_F(TcusdkControlTest, HistoryPagesByEndTimeSearchAndDeleteByKind) {
    login();
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) paths.push_back(local("h/report_" + std::to_string(i) + ".txt", "h" + std::to_string(i)));
    paths.push_back(local("h/other%_x.txt", "o"));
    ASSERT_EQ(0, adapter()->upload_files_type("0", items(paths), "/h", 1, false));
    ASSERT_TRUE(testkit::wait_until([&] { return top_level_tasks() == 0; }, std::chrono::seconds(60)));

    int total = 0;
    ptree first = history_page(0, 2, &total);
    EXPECT_EQ(4, total);
    ASSERT_EQ(2u, first.size());
    const std::int64_t cursor = first.back().second.get<std::int64_t>("op_endtime");
    ptree second = history_page(cursor, 10);
    ASSERT_EQ(2u, second.size());
    for (const auto& e : second) EXPECT_LT(e.second.get<std::int64_t>("op_endtime"), cursor);

    tasks->clear();
    std::int64_t request = 0;
    ASSERT_EQ(0, adapter()->search_history_items("%", "", 0, 10, &request));
    ASSERT_TRUE(testkit::wait_until([&] { return !tasks->reports("search").empty(); }));
    auto hits = parse(tasks->reports("search").at(0).json);
    ASSERT_EQ(1u, hits.size()) << "a wildcard in the word matches itself";
    EXPECT_EQ(18u, hits.front().second.size());
    EXPECT_EQ(request, tasks->reports("search").at(0).cookie);

    ASSERT_EQ(0, adapter()->delete_history_task_by_type(1));
    EXPECT_TRUE(history_page(0, 10).empty());
}

TEST_F(TcusdkControlTest, TheSameContentIsNeverSentTwice) {
    login();
    const std::string bytes = sdk_test::random_bytes(9u << 20, 77);
    ASSERT_EQ(0, adapter()->upload_files_type("0", items({local("r/one.bin", bytes)}), "/r", 1, false));
    ASSERT_TRUE(arrived("/r/one.bin", bytes));
    const std::size_t blocks = service.calls().count("rest/2.0/zdx/superfile2");
    EXPECT_EQ(3u, blocks);
    ASSERT_EQ(0, adapter()->upload_files_type("0", items({local("r/two.bin", bytes)}), "/r", 1, false));
    ASSERT_TRUE(arrived("/r/two.bin", bytes));
    EXPECT_EQ(blocks, service.calls().count("rest/2.0/zdx/superfile2")) << "the service already holds the content";
}

}  // namespace

namespace {

TEST_F(TcusdkControlTest, KilledMidUploadTheRestartSendsOnlyTheMissingBlocks) {
    const std::string bytes = sdk_test::random_bytes(24u << 20, 99);  // six blocks
    const std::string file = local("k/killed.bin", bytes);
    const std::string lib = box.file("Frameworks") + "/libtcusdk.so";
    const std::string cache = box.file("driver-cache");
    const auto user = service.users().by_uk("1001");
    const std::string cookie = "TMUSS=" + user->tmuss;
    {
        testkit::ChildProcess first({TCUSDK_DRIVER_FILE, lib, cache, "1001", cookie, file, "/k", std::to_string(4 << 20)},
                                    box.file("driver1.log"));
        ASSERT_TRUE(testkit::wait_until([&] { return parts_sent().size() >= 2; }, std::chrono::seconds(60)));
        ::kill(first.pid(), SIGKILL);
        first.wait_exit(std::chrono::seconds(10));
    }
    const std::multiset<std::string> before = parts_sent();
    ASSERT_LT(before.size(), 6u) << "killed before the end";
    testkit::ChildProcess second({TCUSDK_DRIVER_FILE, lib, cache, "1001", cookie}, box.file("driver2.log"));
    ASSERT_EQ(0, second.wait_exit(std::chrono::seconds(120)));
    EXPECT_TRUE(arrived("/k/killed.bin", bytes));
    const std::multiset<std::string> all = parts_sent();
    EXPECT_EQ(6u, all.size()) << "every block taken once";
    std::set<std::string> unique(all.begin(), all.end());
    EXPECT_EQ(all.size(), unique.size()) << "no block sent again after the restart";
    std::set<std::string> uploads;
    for (const auto& part : all) uploads.insert(part.substr(0, part.find('#')));
    EXPECT_EQ(1u, uploads.size()) << "the restart resumed the same upload";
    EXPECT_GE(service.calls().count("api/batch/getpartlist"), 1u);
}

}  // namespace
