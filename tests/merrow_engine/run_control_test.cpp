// Run control of the engine manager: the state table, pass completion by error code, reruns,
// timers on the manual clock, unusual sync and the error statistics.
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "merrowsdk/logiccenter/sync_logic_center.h"
#include "merrowsdk/merrowmanager/merrow_manager.h"
#include "tests/merrow_engine/engine_fixture.h"
#include "tools/testkit/wait_until.h"

namespace {

using merrow::MerrowManager;
using merrow_test::EngineFixture;

class RunControl : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_EQ(login(), 0);
        // Only this manager calls its starter, so it is alive then; the fixture's pointer may
        // already be gone when a timer's pass runs during teardown.
        MerrowManager* engine = manager.get();
        manager->set_folder_starter([this, engine](const std::string& path, std::int64_t uk) {
            started.push_back(path);
            return engine->set_sync_dir_head_revision(path, uk, "head-" + path);
        });
    }

    // Folders /A and /B of owner 7, their local folders present.
    void add_folders(std::initializer_list<const char*> paths = {"/A", "/B"}) {
        MerrowManager::SyncDirMap items;
        for (const char* path : paths) {
            MerrowManager::tagSyncDirItem item;
            item.sync_root = box.path();
            item.server_path = path;
            item.owner_uk = 7;
            item.local_path = box.path() + path;
            boost::filesystem::create_directories(item.local_path);
            std::string key;
            MerrowManager::get_sync_dir_map_key(path, 7, key);
            items[key] = item;
        }
        manager->set_sync_dir_items(items);
    }

    int complete(const std::string& path, int error, bool has_more = false) {
        return manager->cb_workspace_sync_complete(path, 7, "s", "end-" + path, error, has_more, false,
                                                   boost::property_tree::ptree());
    }

    std::vector<int> state_values() const {
        std::vector<int> values;
        for (const auto& report : states()) {
            values.push_back(report.state);
        }
        return values;
    }

    MerrowState state() {
        MerrowState value;
        manager->get_sync_state(value);
        return value;
    }

    std::vector<std::string> started;
};

TEST_F(RunControl, StartDuringAPassAndASecondPauseAnswerTwo) {
    ASSERT_EQ(manager->instant_sync(), 0);
    EXPECT_EQ(manager->instant_sync(), 2);
    EXPECT_EQ(state_values(), std::vector<int>({1})) << "no report for the refused start";
    EXPECT_EQ(manager->pause_sync(), 0);
    EXPECT_EQ(manager->pause_sync(), 2);
    EXPECT_EQ(state_values(), std::vector<int>({1, 3}));
    const std::string key = merrow_test::edition() == "enterprise" ? "workspace_syn_paused_5" : "workspace_syn_paused";
    EXPECT_EQ(setting(true, "GeneralSetting", key), "1");
    EXPECT_EQ(manager->restart_sync(), 0);
    EXPECT_EQ(setting(true, "GeneralSetting", key), "0");
    EXPECT_EQ(manager->restart_sync(), 2);
}

TEST_F(RunControl, EnableAloneStartsNothingAndDisableWithoutRootStops) {
    EXPECT_EQ(manager->enable_sync(true), 0);
    EXPECT_TRUE(states().empty());
    ASSERT_EQ(manager->instant_sync(), 0);
    EXPECT_EQ(manager->enable_sync(false), 0);
    EXPECT_EQ(state(), MERROW_STATE_NOT_SYNCING);
    EXPECT_EQ(state_values(), std::vector<int>({1, 0}));
    EXPECT_EQ(manager->enable_sync(false), 0) << "the same value changes nothing";
    EXPECT_EQ(state_values().size(), 2u);
}

TEST_F(RunControl, APassRunsEveryFolderThenCompletesAndStoresRevisions) {
    add_folders();
    ASSERT_EQ(manager->instant_sync(), 0);
    ASSERT_EQ(started, std::vector<std::string>({"/A"}));
    EXPECT_EQ(complete("/A", 0), 0);
    ASSERT_EQ(started, std::vector<std::string>({"/A", "/B"}));
    EXPECT_EQ(complete("/B", 0), 0);
    EXPECT_EQ(state(), MERROW_STATE_COMPLETE);
    EXPECT_EQ(states().back().error, 0);
    EXPECT_EQ(manager->get_stored_head_revision("/a", 7), "end-/A") << "the folder key ignores ASCII case";
    if (merrow_test::edition() == "enterprise") {
        ASSERT_EQ(dir_statuses().size(), 4u) << "two dispatches and two completions reported";
        EXPECT_NE(dir_statuses().back().find(R"("sync_status":"2")"), std::string::npos);
    } else {
        EXPECT_TRUE(dir_statuses().empty()) << "the personal table has no folder-status slot";
    }
    for (const auto& item : manager->get_sync_dir_items()) {
        EXPECT_TRUE(item.second.head_revision.empty()) << "a finished pass forgets the run's revisions";
    }
}

TEST_F(RunControl, AFailedPassRepeatsOnceThenWaitsForTheTimer) {
    add_folders({"/A"});
    manager->pre_instant_sync();
    ASSERT_EQ(manager->instant_sync(), 0);
    EXPECT_EQ(complete("/A", 1234), 0);
    EXPECT_EQ(state_values(), std::vector<int>({1, 2, 1})) << "the error repeats the pass at once";
    EXPECT_EQ(states()[1].error, 1234);
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(complete("/A", 1234), 0);
    EXPECT_EQ(state(), MERROW_STATE_COMPLETE) << "the budget is spent";
    clock->advance(299 * 1000);
    drain();
    EXPECT_EQ(state(), MERROW_STATE_COMPLETE);
    clock->advance(1000);
    EXPECT_TRUE(testkit::wait_until([&] { return state() == MERROW_STATE_SYNCING; })) << "the regular timer";
}

TEST_F(RunControl, CompletionCodesDecideWhatComesNext) {
    struct Row {
        const char* rule;
        int error;
        bool has_more;
        std::vector<std::string> started;
        const char* disappeared;
    } rows[] = {
        {"success moves on to the next folder", 0, false, {"/A", "/B"}, ""},
        {"more to do runs the folder again", 0, true, {"/A", "/A"}, ""},
        {"1000013 is not run again although more is to do", 1000013, true, {"/A", "/B"}, ""},
        {"99999 ends the pass with folders left", 99999, false, {"/A", "/A"}, ""},
        {"1000037: the pass ends; the folder goes once the server drops it", 1000037, false, {"/A", "/A"}, ""},
        {"18000: the pass ends and the folder list is asked again", 18000, false, {"/A", "/A"}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        manager->clear_merrow_info(false);
        manager->set_sync_state(MERROW_STATE_NOT_SYNCING);
        manager->pre_instant_sync();
        add_folders();
        started.clear();
        clear_records();
        ASSERT_EQ(manager->instant_sync(), 0);
        EXPECT_EQ(complete("/A", row.error, row.has_more), 0);
        EXPECT_EQ(started, row.started);
        const auto gone = disappeared();
        EXPECT_EQ(gone.empty() ? std::string() : gone.front(), row.disappeared);
        if (row.error == 99999 || row.error == 1000037 || row.error == 18000) {
            ASSERT_GE(states().size(), 2u);
            EXPECT_EQ(states()[1].state, 2);
            EXPECT_EQ(states()[1].error, row.error);
        }
    }
}

TEST_F(RunControl, TheSixthConflictInARowResetsTheStoredRevision) {
    add_folders({"/A"});
    ASSERT_EQ(manager->instant_sync(), 0);
    ASSERT_EQ(complete("/A", 0), 0);
    ASSERT_EQ(manager->get_stored_head_revision("/A", 7), "end-/A");
    for (int round = 1; round <= 5; ++round) {
        ASSERT_EQ(complete("/A", 31373), 0);
        EXPECT_EQ(manager->get_stored_head_revision("/A", 7), "end-/A") << round;
    }
    ASSERT_EQ(complete("/A", 31373), 0);
    EXPECT_EQ(manager->get_stored_head_revision("/A", 7), "");
    ASSERT_EQ(complete("/A", 0), 0);
    for (int round = 1; round <= 5; ++round) {
        ASSERT_EQ(complete("/A", round == 3 ? 1 : 31373), 0);
    }
    EXPECT_EQ(manager->get_stored_head_revision("/A", 7), "end-/A") << "another code restarts the count";
}

TEST_F(RunControl, ADatabaseErrorResetsTheRevisionAndIsLogged) {
    add_folders({"/A"});
    ASSERT_EQ(manager->instant_sync(), 0);
    ASSERT_EQ(complete("/A", 0), 0);
    ASSERT_EQ(complete("/A", 1005001), 0);
    EXPECT_EQ(manager->get_stored_head_revision("/A", 7), "");
    EXPECT_EQ(log_count("sync complete faild with db err code:1005001"), 1u);
}

TEST_F(RunControl, ErrorsAreReportedFromTheTenthInAnHourButNeverSuccessOrConflicts) {
    add_folders({"/A"});
    for (int round = 1; round <= 11; ++round) {
        manager->add_sync_error_statistic(4321);
        manager->add_sync_error_statistic(0);
        manager->add_sync_error_statistic(31373);
        manager->add_sync_error_statistic(31027);
    }
    std::size_t lines = 0;
    for (const auto& line : statistics()) {
        EXPECT_EQ(line.find("sync_complete_error_0"), std::string::npos);
        EXPECT_EQ(line.find("sync_complete_error_31373"), std::string::npos);
        if (line.find("type=sync_complete_error_4321") != std::string::npos) {
            ++lines;
            if (merrow_test::edition() == "enterprise") {
                EXPECT_EQ(line.find("user_statistic::opstat op=ent_file_sync_ws_page@#"), 0u) << line;
                EXPECT_NE(line.find(R"(@#bhv_ext={"uk":7,"cid":5}@#count=1@#cid=5)"), std::string::npos) << line;
            } else {
                EXPECT_EQ(line.find("user_statistic::opstat op=file_sync_ws_page@#"), 0u) << line;
                EXPECT_EQ(line.substr(line.size() - 27), R"(@#bhv_ext={"uk":7}@#count=1)") << line;
            }
        }
    }
    EXPECT_EQ(lines, 2u) << "the tenth and the eleventh";
}

TEST_F(RunControl, UnusualSyncPausesUntilConfirmed) {
    add_folders({"/A"});
    ASSERT_EQ(manager->instant_sync(), 0);
    EXPECT_EQ(manager->on_notify_unusual_sync(1000038, {box.path() + "/A"}), 0);
    EXPECT_EQ(state(), MERROW_STATE_PAUSED);
    EXPECT_EQ(states().back().error, 1000038);
    EXPECT_EQ(manager->confirm_unusual_sync_state(true, false), 0);
    EXPECT_EQ(state(), MERROW_STATE_SYNCING);
    int error = -1;
    manager->get_last_sync_complete_errorcode(error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(manager->on_notify_unusual_sync(1000038, {"/x"}), 0);
    EXPECT_EQ(state(), MERROW_STATE_SYNCING) << "confirmed until the pass ends";
}

TEST_F(RunControl, AMembershipRiseStartsAPassOnlyWhenIdle) {
    const auto center = merrow::SyncLogicCenter::holder().get();
    ASSERT_EQ(center->notify_event(CLIENT_EVENT_MEMBERSHIP_CHANGE, R"({"vip_flag":2,"max_upload_file_size":1})"), 0);
    drain();
    EXPECT_TRUE(states().empty()) << "state 0 is not idle";
    manager->set_sync_state(MERROW_STATE_COMPLETE);
    ASSERT_EQ(center->notify_event(CLIENT_EVENT_MEMBERSHIP_CHANGE, R"({"vip_flag":1,"max_upload_file_size":1})"), 0);
    drain();
    EXPECT_EQ(state(), MERROW_STATE_COMPLETE);
    ASSERT_EQ(center->notify_event(CLIENT_EVENT_MEMBERSHIP_CHANGE, R"({"vip_flag":2,"max_upload_file_size":1})"), 0);
    EXPECT_TRUE(testkit::wait_until([&] { return state() == MERROW_STATE_SYNCING; }));
}

}  // namespace

namespace {

class ErrorResets : public RunControl {};

TEST_F(ErrorResets, TheThirdResetOfAFolderDeletesItsStoresOnly) {
    if (merrow_test::edition() != "enterprise") {
        GTEST_SKIP() << "the personal edition keys its stores without a space";
    }
    const std::string key = MerrowManager::get_sync_dir_key_info("/A", 7);
    ASSERT_EQ(key.size(), 32u);
    const std::string stores[] = {box.path() + "/S" + key + ".db", box.path() + "/R" + key + ".db"};
    const std::string other = box.path() + "/S" + std::string(32, '0') + ".db";
    for (const auto& path : {stores[0], stores[1], other}) {
        std::ofstream(path) << "store";
    }
    for (int round = 1; round <= 2; ++round) {
        EXPECT_EQ(manager->on_error_reset_local_data("/A", 7), 0);
        EXPECT_NE(setting(true, "SyncSetting", "ent_reset_error_info").find("\"count\":\"" + std::to_string(round)),
                  std::string::npos)
            << setting(true, "SyncSetting", "ent_reset_error_info");
        EXPECT_TRUE(boost::filesystem::exists(stores[0]));
    }
    EXPECT_EQ(manager->on_error_reset_local_data("/A", 7), 0);
    EXPECT_FALSE(boost::filesystem::exists(stores[0]));
    EXPECT_FALSE(boost::filesystem::exists(stores[1]));
    EXPECT_TRUE(boost::filesystem::exists(other)) << "another folder's store stays";
    EXPECT_EQ(setting(true, "SyncSetting", "ent_reset_error_info").find("count"), std::string::npos);
}

TEST_F(ErrorResets, AllStoresAreRebuiltAtMostOnceADay) {
    const std::int64_t now = 1700000000;
    clock->set_wall_ms(now * 1000);
    set_setting(true, "GeneralSetting", "workspace_reset_database", std::to_string(now - 86399));
    EXPECT_EQ(manager->reset_sync_data_base(), 0);
    EXPECT_EQ(setting(true, "GeneralSetting", "workspace_reset_database"), std::to_string(now - 86399));
    set_setting(true, "GeneralSetting", "workspace_reset_database", std::to_string(now - 86400));
    EXPECT_EQ(manager->reset_sync_data_base(), 0);
    EXPECT_EQ(setting(true, "GeneralSetting", "workspace_reset_database"), std::to_string(now));
    MerrowState value;
    manager->get_sync_state(value);
    EXPECT_EQ(value, MERROW_STATE_SYNCING) << "the rebuild starts a pass";
    std::size_t frequent = 0;
    std::size_t rebuilt = 0;
    for (const auto& line : statistics()) {
        frequent += line.find("type=rebuild_sync_frequent@#count=$1") != std::string::npos;
        rebuilt += line.find("type=rebuild_sync_data@#count=$1") != std::string::npos;
    }
    EXPECT_EQ(frequent, 1u);
    EXPECT_EQ(rebuilt, 1u);
}

}  // namespace
