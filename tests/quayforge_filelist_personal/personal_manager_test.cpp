// The personal file list against the emulator: lifecycle, listings from the service and the
// cache, spaces, removals, searches, sync states and the exports.
#include <atomic>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/common_event.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/util/ptree_json.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/filelist/file_list_manager_registry.h"
#include "quayforge/filelist/filelist_cache/file_list_cache.h"
#include "quayforge/filelist/personal/personal_file_list_manager_holder.h"
#include "quayforge/utility/peer_managers.h"
#include "tests/quayforge_filelist_personal/personal_manager_fixture.h"
#include "tools/testkit/wait_until.h"

namespace filelist_test {
namespace {

using PersonalManagerTest = PersonalManagerFixture;

TEST_F(PersonalManagerTest, HolderCountsStartsAndLoginNeedsAFolder) {
    ASSERT_EQ(0, filelist::personal_filelistmanager_initialize());
    filelist::personal_filelistmanager_uninitialize();
    EXPECT_EQ(manager, get_personal_filelistmanager()) << "one start is still counted";
    auto fresh = boost::make_shared<filelist::PersonalFileListManager>();
    EXPECT_EQ(7, fresh->init_internal_state(""));
    EXPECT_FALSE(fresh->file_list_cache());
    EXPECT_EQ("file_meta|2\n", sql("SELECT * FROM version;")) << "login opened filecache.db in the user folder";
    filelist::personal_filelistmanager_uninitialize();
    EXPECT_FALSE(get_personal_filelistmanager());
    ASSERT_EQ(0, filelist::personal_filelistmanager_initialize());
    EXPECT_NE(manager, get_personal_filelistmanager());
}

TEST_F(PersonalManagerTest, ListingAsksTheServiceUntilTheCacheIsValidThenTheCacheInEveryOrder) {
    put("/docs", true);
    put("/music", true);
    put("/b.txt");
    put("/A.txt");
    const std::vector<std::string> by_name = {"/docs", "/music", "/A.txt", "/b.txt"};
    EXPECT_EQ(by_name, list("/"));
    EXPECT_EQ(1u, server_lists());
    // Every listing kicks a diff of its space, which invalidates the cache until the pass is
    // complete; the first pass's full listing fills the cache.
    const auto valid_again = [&] {
        return testkit::wait_until([&] {
            if (manager->is_cache_valid(kFileSpacePersonal)) return true;
            clock->advance(1000);
            return false;
        }, std::chrono::seconds(30));
    };
    ASSERT_TRUE(valid_again());
    drain_list_loop();
    EXPECT_EQ("4\n", sql("SELECT count(*) FROM file_meta WHERE parent_path = '/';"));
    const struct {
        int sort;
        bool descending;
        std::vector<std::string> paths;
    } orders[] = {{0, false, by_name}, {0, true, {"/music", "/docs", "/b.txt", "/A.txt"}}, {1, false, {}},
                  {1, true, {}},       {2, false, {}},                                      {3, false, {}}};
    for (const auto& order : orders) {
        SCOPED_TRACE(std::to_string(order.sort) + (order.descending ? " desc" : " asc"));
        ASSERT_TRUE(valid_again());
        const auto paths = list("/", order.sort, order.descending);
        ASSERT_EQ(4u, paths.size());
        // Folders first in every order; the files' order is the asked one (sizes and times tie
        // here apart from the names, so only the name orders are fixed).
        for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(paths[i] == "/docs" || paths[i] == "/music") << paths[i];
        if (order.sort == 0) {
            EXPECT_EQ(order.paths, paths);
        }
    }
    EXPECT_EQ(1u, server_lists()) << "a valid cache answers without the service";
    ASSERT_TRUE(valid_again());
    int error = -1;
    EXPECT_EQ((std::vector<std::string>{"/A.txt"}), list("/", 0, false, 2, 1, &error));
    EXPECT_EQ(0, error);
}

TEST_F(PersonalManagerTest, SafeBoxAndUnusedWorkspaceRootAlwaysAskTheService) {
    put("/_zdx_.workspace/plan.txt");
    manager->file_list_cache()->cache_synchronized(kFileSpacePersonal);
    manager->file_list_cache()->cache_synchronized(kFileSpaceWorkspace);
    list("/_zdx_.workspace");
    list("/_zdx_.workspace");
    const auto workspace_calls = calls("api/list");
    ASSERT_EQ(2u, workspace_calls.size()) << "the workspace is not in use yet";
    list("/_zdx_.safebox/x");
    EXPECT_EQ(3u, server_lists());
}

TEST_F(PersonalManagerTest, OneSpaceClassificationAndUnsupportedListsAnswerEight) {
    const std::vector<std::pair<std::string, int>> spaces = {{"/_zdx_.workspace", 1},  {"/_ZDX_.Workspace/a", 1},
                                                             {"/_zdx_.workspaceX", 0}, {"/_zdx_.workspace_b/c", 0},
                                                             {"/_zdx_", 0},            {"/", 0}};
    for (const auto& space : spaces) EXPECT_EQ(space.second, manager->get_file_space_type(space.first)) << space.first;
    EXPECT_FALSE(manager->is_workspace_file("/_zdx_.workspaceX"));
    EXPECT_EQ(8, manager->fetch_category_list_logic_thread("/", 0, 10, 0, 1, false, 1, &host_callback));
    EXPECT_EQ(8, manager->ent_tag_list_logic_thread(0, 10, 1, 0, false, 1, &host_callback));
}

TEST_F(PersonalManagerTest, BackupListingChecksItsPageAndAlwaysAsksTheService) {
    long long cookie = 0;
    EXPECT_EQ(7, manager->fetch_backup_file_list("/", 0, 0, 0, false, &cookie, &host_callback));
    EXPECT_EQ(7, manager->fetch_backup_file_list("/", 0, 1001, 0, false, &cookie, &host_callback));
    EXPECT_EQ(7, manager->fetch_backup_file_list("/", -1, 10, 0, false, &cookie, &host_callback));
    EXPECT_EQ(7, manager->fetch_backup_file_list("/", 0, 10, 0, false, nullptr, &host_callback));
    put("/backup/one.txt");
    manager->file_list_cache()->cache_synchronized(kFileSpacePersonal);
    ASSERT_EQ(0, manager->fetch_backup_file_list("/backup", 0, 1000, 3, false, &cookie, &host_callback));
    EXPECT_EQ((std::vector<std::string>{"/backup/one.txt"}), json_paths_of(wait_answer(cookie).json));
    EXPECT_EQ(1u, server_lists());
}

TEST_F(PersonalManagerTest, CookiesRunOnAcrossLogins) {
    long long before = 0;
    ASSERT_EQ(0, manager->fetch_file_list("/", 0, 10, 0, false, &before, &host_callback));
    wait_answer(before);
    ASSERT_EQ(0, manager->clear_internal_state());
    ASSERT_EQ(0, manager->init_internal_state(folder));
    long long after = 0;
    ASSERT_EQ(0, manager->fetch_file_list("/", 0, 10, 0, false, &after, &host_callback));
    EXPECT_GT(after, before) << "a reply of the old session can never meet a new request's cookie";
    wait_answer(after);
}

class DiffCheckReport : public utility::peers::DiffCheckReportPeer {
public:
    BrowserCode set_diff_file_change(bool changed) override {
        if (changed) ++marked;
        return 0;
    }
    std::atomic<int> marked{0};
};

TEST_F(PersonalManagerTest, LocalSearchFindsNamesLiterallyAndRemovalInvalidatesTheCache) {
    auto report = boost::make_shared<DiffCheckReport>();
    utility::peers::set_diff_check_report_manager(report);
    put("/s/a_b.txt");
    put("/s/axb.txt");
    list("/s");
    // The listing's rows reach the cache after its answer reaches the host.
    ASSERT_TRUE(testkit::wait_until(
        [&] { return sql("SELECT count(*) FROM file_meta WHERE parent_path='/s/';") == "2\n"; },
        std::chrono::seconds(10)));
    long long cookie = 0;
    ASSERT_EQ(0, manager->search_file_list("a_b", "{}", 1, 0, 10, 0, false, &cookie, &host_callback));
    EXPECT_EQ((std::vector<std::string>{"/s/a_b.txt"}), json_paths_of(wait_answer(cookie).json));
    manager->file_list_cache()->cache_synchronized(kFileSpacePersonal);
    ASSERT_EQ(0, quayforge_update_filelist_db(true, R"([{"server_path":"/s/a_b.txt"},{"server_path":"/s/gone","is_dir":1}])"));
    EXPECT_TRUE(testkit::wait_until([&] { return sql("SELECT count(*) FROM file_meta WHERE parent_path='/s/';") == "1\n"; },
                                    std::chrono::seconds(10)));
    EXPECT_FALSE(manager->is_cache_valid(kFileSpacePersonal));
    EXPECT_EQ(0, quayforge_update_filelist_db(true, "not json")) << "accepted, then logged";
    EXPECT_EQ(0, quayforge_update_filelist_db(false, "[]"));
    EXPECT_EQ(7, quayforge_update_filelist_db(true, nullptr));
    // Every accepted request marks the consistency report first, even one that removes nothing.
    EXPECT_TRUE(testkit::wait_until([&] { return report->marked.load() == 3; }, std::chrono::seconds(10)))
        << report->marked.load();
    utility::peers::set_diff_check_report_manager(nullptr);
}

class SyncEngine : public utility::peers::MerrowPeer {
public:
    BrowserCode get_use_status(bool& used) override {
        used = true;
        return 0;
    }
    BrowserCode get_files_items_sync_status(const std::string& path, bool, long long* cookie,
                                            SyncStatusCallback callback) override {
        *cookie = ++last_cookie;
        asked_path = path;
        std::vector<boost::shared_ptr<boost::property_tree::ptree>> records;
        auto record = boost::make_shared<boost::property_tree::ptree>();
        record->put("server_path", "Plan.TXT");
        record->put("sync_state", 2);
        records.push_back(record);
        const long long answer = *cookie;
        base::messageloop::post_worker_task([callback, answer, records] { callback(answer, 0, records); });
        return 0;
    }
    BrowserCode is_file_in_sync_dir_blacklist(const std::string& path, bool& in_list) override {
        in_list = path.find("skip") != std::string::npos;
        return 0;
    }
    bool is_sync_enabled() override { return true; }
    long long last_cookie = 100;
    std::string asked_path;
};

std::mutex events_mutex;
std::vector<std::pair<int, std::string>> events;
void event_callback(int id, const char* json, int length) {
    std::lock_guard<std::mutex> lock(events_mutex);
    events.emplace_back(id, std::string(json, static_cast<size_t>(length)));
}

TEST_F(PersonalManagerTest, WorkspaceListingRaisesTheSyncStatesCompletedWithUnreportedItems) {
    auto engine = boost::make_shared<SyncEngine>();
    utility::peers::set_merrow_manager(engine);
    base::set_common_event_callback(&event_callback);
    put("/_zdx_.workspace/team/plan.txt");
    put("/_zdx_.workspace/team/skip.txt");
    put("/_zdx_.workspace/team/Other.txt");
    list("/_zdx_.workspace/team");
    EXPECT_TRUE(testkit::wait_until([] {
        std::lock_guard<std::mutex> lock(events_mutex);
        return !events.empty();
    }, std::chrono::seconds(10)));
    {
        std::lock_guard<std::mutex> lock(events_mutex);
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(7, events[0].first);
        boost::property_tree::ptree tree;
        ASSERT_TRUE(base::util::read_json_bounded(events[0].second, tree));
        std::vector<std::string> seen;
        for (const auto& child : tree.get_child("list")) {
            seen.push_back(child.second.get<std::string>("server_path") + "=" + child.second.get<std::string>("type"));
        }
        // The engine's records first, then the listed items it did not report, in listing order.
        EXPECT_EQ((std::vector<std::string>{"/_zdx_.workspace/team/Plan.TXT=2", "/_zdx_.workspace/team/other.txt=0",
                                            "/_zdx_.workspace/team/skip.txt=4"}),
                  seen);
        events.clear();
    }
    list("/plain");
    drain_list_loop();
    EXPECT_EQ("/_zdx_.workspace/team", engine->asked_path) << "a personal folder asks the engine nothing";
    base::set_common_event_callback(nullptr);
    utility::peers::set_merrow_manager(nullptr);
}

TEST_F(PersonalManagerTest, ExportsCheckTheirArgumentsAndRouteTheSpace) {
    long long cookie = 0;
    const auto callback = &PersonalManagerFixture::host_callback;
    EXPECT_EQ(7, quayforge_fetch_file_list("0", "/", 0, 10, 0, false, nullptr, callback));
    EXPECT_EQ(7, quayforge_fetch_file_list("0", "/", 0, 10, 0, false, &cookie, nullptr));
    EXPECT_EQ(7, quayforge_fetch_file_list("", "/", 0, 10, 0, false, &cookie, callback));
    EXPECT_EQ(7, quayforge_fetch_file_list("0", "", 0, 10, 0, false, &cookie, callback));
    EXPECT_EQ(7, quayforge_fetch_file_list("0", "/", 0, 1001, 0, false, &cookie, callback));
    EXPECT_EQ(8, quayforge_fetch_folder_list("123", "/", 0, 10, 0, false, &cookie, callback));
    EXPECT_EQ(8, quayforge_fetch_file_list_by_category("123", "1", "{}", 0, 10, 0, false, true, &cookie, callback));
    EXPECT_EQ(7, quayforge_search_file_list("0", "", "{}", 1, 0, 10, 0, false, &cookie, callback));
    EXPECT_EQ(7, quayforge_search_file_list("0", "a", nullptr, 1, 0, 10, 0, false, &cookie, callback));
    put("/e/x.txt");
    ASSERT_EQ(0, quayforge_fetch_file_list_without_touch_cur_path("0", "/e", 0, 10, 0, false, &cookie, callback));
    EXPECT_EQ((std::vector<std::string>{"/e/x.txt"}), json_paths_of(wait_answer(cookie).json));
    ASSERT_EQ(0, quayforge_fetch_folder_list("0", "/", 0, 10, 0, false, &cookie, callback));
    EXPECT_EQ((std::vector<std::string>{"/e"}), json_paths_of(wait_answer(cookie).json));
    drain_list_loop();
    ASSERT_EQ(0, quayforge_search_file_list("0", "x.", "{}", 1, 0, 10, 0, false, &cookie, callback));
    EXPECT_EQ((std::vector<std::string>{"/e/x.txt"}), json_paths_of(wait_answer(cookie).json));
    bool valid = true;
    EXPECT_EQ(0, quayforge_is_cache_valid(0, "0", &valid)) << "the personal list answers for the personal space";
    ASSERT_EQ(0, manager->clear_internal_state());
    EXPECT_EQ(5, quayforge_fetch_file_list("0", "/", 0, 10, 0, false, &cookie, callback)) << "logged out: no cache";
    EXPECT_EQ(5, manager->refresh_cache_one_shot(0, filelist::kDiffManual));
}

}  // namespace
}  // namespace filelist_test

namespace filelist_test {
namespace {

TEST_F(PersonalManagerTest, LoginReadsBothCursorsAndTheFirstDiffAsksForTheFullListing) {
    put("/d/one.txt");
    // The first diff of each space follows ten seconds after its stored cursor was read.
    EXPECT_TRUE(testkit::wait_until([&] {
        if (!calls("api/filediff").empty()) return true;
        clock->advance(1000);
        return false;
    }, std::chrono::seconds(30)));
    const auto diffs = calls("api/filediff");
    ASSERT_FALSE(diffs.empty());
    EXPECT_NE(std::string::npos, diffs.front().body.find("cursor=null&c=full&action=polling")) << diffs.front().body;
    EXPECT_TRUE(calls("workspace/filediff").empty()) << "the workspace is not in use";
    // The diff fills the cache, persists the cursor row and makes the space valid.
    EXPECT_TRUE(testkit::wait_until([&] {
        if (manager->is_cache_valid(kFileSpacePersonal)) return true;
        clock->advance(100);
        return false;
    }, std::chrono::seconds(30)));
    drain_list_loop();
    EXPECT_EQ("1\n", sql("SELECT count(*) FROM file_meta WHERE server_filename = 'one.txt';"));
    EXPECT_EQ("0\n", sql("SELECT count(*) FROM sync_cursor WHERE name = 'sync_info' AND cursor = 'null';"));
    const size_t lists_before = server_lists();
    EXPECT_EQ((std::vector<std::string>{"/d/one.txt"}), list("/d"));
    EXPECT_EQ(lists_before, server_lists()) << "the synchronised cache answers";
}

}  // namespace
}  // namespace filelist_test

namespace filelist_test {
namespace {

TEST_F(PersonalManagerTest, OneShotRefreshesCoalesceAndAZeroIntervalTurnsThemOff) {
    // Past the first diff pass, so only the one-shot timer starts diffs.
    EXPECT_TRUE(testkit::wait_until([&] {
        if (manager->is_cache_valid(kFileSpacePersonal)) return true;
        clock->advance(1000);
        return false;
    }, std::chrono::seconds(30)));
    // The periodic refresh would start diffs of its own.
    ASSERT_EQ(0, manager->stop_refresh_cache_file_timer());
    drain_list_loop();
    const size_t before = calls("api/filediff").size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) clock->advance(2000);
        ASSERT_EQ(0, manager->refresh_cache_one_shot(kFileSpacePersonal, filelist::kDiffManual));
        EXPECT_FALSE(manager->is_cache_valid(kFileSpacePersonal));
    }
    clock->advance(4999);
    drain_list_loop();
    EXPECT_EQ(before, calls("api/filediff").size()) << "nothing before five seconds after the last";
    clock->advance(1);
    EXPECT_TRUE(testkit::wait_until([&] { return calls("api/filediff").size() >= before + 1; },
                                    std::chrono::seconds(10)));
    drain_list_loop();
    EXPECT_EQ(before + 1, calls("api/filediff").size()) << "three operations, one diff";
    weburl_test::app_store()->put("application", "file_operate_diff_interval", "0");
    EXPECT_EQ(0, manager->refresh_cache_one_shot(kFileSpacePersonal, filelist::kDiffManual));
}

}  // namespace
}  // namespace filelist_test
