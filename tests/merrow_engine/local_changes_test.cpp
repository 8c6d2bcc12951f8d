// Local change batches and the service's web commands reaching the engine manager.
#include <string>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "merrowsdk/merrowmanager/merrow_manager.h"
#include "tests/merrow_engine/engine_fixture.h"
#include "tools/testkit/wait_until.h"

namespace {

using merrow::MerrowManager;
namespace fs = boost::filesystem;

class LocalChanges : public merrow_test::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_EQ(login(), 0);
        // The starter's own manager is alive when it calls; the fixture's pointer may not be.
        MerrowManager* engine = manager.get();
        manager->set_folder_starter([this, engine](const std::string& path, std::int64_t uk) {
            ++starts;
            return engine->set_sync_dir_head_revision(path, uk, "head");
        });
        MerrowManager::SyncDirMap items;
        for (const char* path : {"/A", "/AB"}) {
            MerrowManager::tagSyncDirItem item;
            item.server_path = path;
            item.owner_uk = 7;
            item.local_path = box.path() + "/root" + path;
            fs::create_directories(item.local_path);
            std::string key;
            MerrowManager::get_sync_dir_map_key(path, 7, key);
            items[key] = item;
        }
        manager->set_sync_dir_items(items);
    }

    static boost::property_tree::ptree batch(const std::string& path, int action) {
        boost::property_tree::ptree item;
        item.put("local_path", path);
        item.put("is_dir", "false");
        item.put("action", action);
        boost::property_tree::ptree items;
        items.push_back({"", item});
        boost::property_tree::ptree tree;
        tree.add_child("file_items", items);
        return tree;
    }

    std::int64_t change_time(const char* server_path) {
        std::string key;
        MerrowManager::get_sync_dir_map_key(server_path, 7, key);
        return manager->get_sync_dir_items()[key].local_change_time;
    }

    MerrowState state() {
        MerrowState value;
        manager->get_sync_state(value);
        return value;
    }

    std::string notice(const std::string& action, const std::string& cid = "5") {
        return R"({"cid":")" + cid + R"(","flag":"Notice","action":")" + action + R"("})";
    }

    int starts = 0;
};

TEST_F(LocalChanges, AChangeBelongsToAFolderOnlyAtASeparator) {
    EXPECT_EQ(manager->cb_local_file_change(batch(box.path() + "/root/AB/x", 1)), 2) << "nothing runs in state 0";
    manager->set_sync_state(MERROW_STATE_SYNCING);
    EXPECT_EQ(manager->cb_local_file_change(batch(box.path() + "/root/ab/x", 1)), 0);
    EXPECT_EQ(change_time("/A"), 0) << "/r/A does not take /r/AB/x";
    EXPECT_GT(change_time("/AB"), 0) << "letter case does not matter";
    EXPECT_EQ(starts, 0) << "a running pass takes the change when it ends";
    manager->set_sync_state(MERROW_STATE_COMPLETE);
    EXPECT_EQ(manager->cb_local_file_change(batch(box.path() + "/root/A/y", 3)), 0);
    EXPECT_EQ(state(), MERROW_STATE_SYNCING) << "an idle engine starts a pass";
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(manager->cb_local_file_change(boost::property_tree::ptree()), 2);
}

TEST_F(LocalChanges, TheRootIsGoneOnlyWhenItIsAbsent) {
    if (merrow_test::edition() != "enterprise") {
        GTEST_SKIP() << "the personal edition names no space";
    }
    manager->set_sync_state(MERROW_STATE_COMPLETE);
    const std::string root = box.path() + "/root";
    ASSERT_EQ(manager->change_workspace_local_info(nullptr, "", root, false), 0);
    EXPECT_EQ(manager->cb_local_file_change(batch(root, 2)), 0);
    drain();
    EXPECT_TRUE(disappeared().empty()) << "the root and its folders still exist";
    clear_records();
    fs::remove_all(root);
    EXPECT_EQ(manager->cb_local_file_change(batch(root, 2)), 0);
    EXPECT_TRUE(testkit::wait_until([&] { return !disappeared().empty(); }));
    EXPECT_EQ(disappeared().front(), "|0|root");
    EXPECT_EQ(disappeared().size(), 1u) << "the root alone is reported";
}

TEST_F(LocalChanges, TwoNoticesStartAPassAndAskForAnother) {
    if (merrow_test::edition() != "enterprise") {
        GTEST_SKIP() << "the personal edition names no space";
    }
    manager->set_sync_state(MERROW_STATE_COMPLETE);
    clear_records();
    EXPECT_EQ(manager->web_invoke_arrived(notice("workspacefilediff")), 0);
    EXPECT_EQ(state(), MERROW_STATE_COMPLETE) << "the pass waits for the delay";
    clock->advance(1000);
    ASSERT_TRUE(testkit::wait_until([&] { return state() == MERROW_STATE_SYNCING; }));
    EXPECT_EQ(manager->web_invoke_arrived(notice("TOB_SYNC")), 0);
    const int before = starts;
    EXPECT_EQ(manager->cb_workspace_sync_complete("/A", 7, "", "e", 0, false, false, {}), 0);
    EXPECT_EQ(manager->cb_workspace_sync_complete("/AB", 7, "", "e", 0, false, false, {}), 0);
    EXPECT_EQ(state(), MERROW_STATE_SYNCING) << "the second notice starts another pass at the end";
    EXPECT_GT(starts, before);
}

TEST_F(LocalChanges, WebCommandsOfAnotherSpaceOrShapeAreRefused) {
    if (merrow_test::edition() != "enterprise") {
        GTEST_SKIP() << "the personal edition names no space";
    }
    EXPECT_EQ(manager->web_invoke_arrived("not json"), 1);
    EXPECT_EQ(manager->web_invoke_arrived(notice("workspacefilediff", "6")), 2);
    EXPECT_EQ(manager->web_invoke_arrived(R"({"cid":"5","flag":"notice"})"), 2);
    EXPECT_EQ(manager->web_invoke_arrived(R"({"cid":"5","flag":"other","action":"tob_sync"})"), 0);
    EXPECT_EQ(manager->web_invoke_arrived(notice("ent_wsfinger_check")), 2) << "no root_path";
    EXPECT_EQ(manager->web_invoke_arrived(R"({"cid":"5","flag":"notice","action":"ent_wsfinger_check",)"
                                          R"("root_path":["/A"]})"),
              5)
        << "no data check to start";
    std::size_t failed = 0;
    for (const auto& line : statistics()) {
        failed += line.find("type=finger_check_failed@#count=$1") != std::string::npos;
    }
    EXPECT_EQ(failed, 1u);
}

}  // namespace
