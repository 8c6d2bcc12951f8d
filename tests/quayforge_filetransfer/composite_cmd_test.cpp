#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "base/timer/clock.h"
#include "base/timer/manual_clock.h"
#include "tests/base_runtime/runtime_fixture.h"
#include "tests/quayforge_filetransfer/task_builders.h"

using namespace filetransfer;
using namespace filetransfer_test;

namespace {

class CompositeCmdTest : public runtime_test::AgentFixture {
protected:
    // Children link back to their directory: break the cycles so nothing leaks.
    void TearDown() override {
        for (const auto& dir : _made) {
            std::vector<TaskCmdPtr> children;
            dir->get_child_cmd(children);
            for (const auto& child : children) child->set_root_cmd(TaskCmdPtr());
        }
        AgentFixture::TearDown();
    }
    boost::shared_ptr<CompositeCmd> with_children(const std::vector<int32_t>& states) {
        auto dir = directory(100, "batch");
        uint32_t id = 1;
        for (int32_t state : states) {
            auto child = download(id, "f" + std::to_string(id), 1, 100, "/a", "batch");
            ++id;
            EXPECT_EQ(dir->add_cmd(child), 0);
            child->set_status(state);
        }
        _made.push_back(dir);
        return dir;
    }

    std::vector<boost::shared_ptr<CompositeCmd>> _made;
};

}  // namespace

TEST_F(CompositeCmdTest, StateRollsUpFromChildren) {
    const struct {
        const char* rule;
        std::vector<int32_t> states;
        int32_t dir;
    } cases[] = {
        {"waiting beats finished", {1, 4}, 1},
        {"paused beats failed", {3, 5}, 3},
        {"failed beats finished", {5, 4}, 5},
        {"all finished", {4, 4}, 4},
        {"removed and finished", {0, 4}, 4},
        {"running beats all", {5, 2, 1}, 2},
        {"only removed", {0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(with_children(c.states)->get_status(), c.dir);
    }
    auto dir = with_children({3});
    EXPECT_EQ(dir->get_last_error(), kCodePaused) << "a paused directory reports 1000001";
    dir->set_need_update_status(false);
    std::vector<TaskCmdPtr> children;
    dir->get_child_cmd(children);
    children[0]->set_status(2);
    EXPECT_EQ(dir->get_status(), 3) << "roll-up switched off";
    // A failing child hands its error to the directory.
    auto failing = with_children({1, 1});
    children.clear();
    failing->get_child_cmd(children);
    children[1]->set_last_error(404);
    children[1]->set_status(5);
    EXPECT_EQ(failing->stored_last_error(), 404);
}

TEST_F(CompositeCmdTest, ChildrenLinkPathsAndSizes) {
    auto dir = directory(100, "batch", 1, "/a");
    auto first = download(1, "b/c.txt", 1, 30, "/a", "batch");
    auto second = download(2, "d.txt", 1, 50, "/a", "batch");
    EXPECT_EQ(dir->add_cmd(first), 0);
    EXPECT_EQ(dir->add_cmd(second), 0);
    EXPECT_EQ(dir->add_cmd(second), 1);
    EXPECT_EQ(dir->add_cmd(TaskCmdPtr()), 7);
    EXPECT_EQ(first->get_root_trans_id(), dir->get_trans_id());
    EXPECT_EQ(first->get_root_cmd(), dir);
    EXPECT_EQ(dir->get_server_path(), "/a");
    EXPECT_EQ(dir->get_local_path(), "/home/u/Downloads/a");
    EXPECT_EQ(dir->get_cmd_key(), "batch");
    EXPECT_EQ(dir->get_size(), 80);

    second->set_finish_size(50);
    second->set_status(4);
    EXPECT_EQ(dir->remove_cmd(second), 0);
    EXPECT_EQ(dir->remove_cmd(second), 0) << "absent child";
    EXPECT_EQ(dir->get_size(), 80) << "finished children still count";
    EXPECT_EQ(dir->get_finish_size(), 50);
    EXPECT_EQ(dir->remove_cmd(first), 0);
    EXPECT_TRUE(dir->is_empty());
    dir->update_status();
    EXPECT_EQ(dir->get_status(), 0);
    EXPECT_EQ(dir->get_size(), 50);
    first->set_root_cmd(TaskCmdPtr());
    second->set_root_cmd(TaskCmdPtr());

    // Upload directories take the server path from the first child's target folder.
    auto up = boost::make_shared<CompositeCmd>(200, true, "", "", 0, 1, "/Users/u/Docs", "ub", "", "0");
    auto child = upload(3, "/Users/u/Docs/x.txt", "/Users/u/Docs", "/", "ub");
    ASSERT_EQ(up->add_cmd(child), 0);
    EXPECT_EQ(up->get_server_path(), "/Docs");
    EXPECT_EQ(up->get_local_path(), "/Users/u/Docs");
    child->set_root_cmd(TaskCmdPtr());

    boost::property_tree::ptree object;
    ASSERT_EQ(up->convert_to_json(object), 0);
    EXPECT_EQ(object.size(), 15u);
    EXPECT_EQ(object.get<std::string>("name"), "Docs");
}

TEST_F(CompositeCmdTest, CalculationFlagAndRateOfRunningChildren) {
    auto dir = with_children({2, 2, 1});
    std::vector<TaskCmdPtr> children;
    dir->get_child_cmd(children);
    children[0]->set_is_calc(true);
    children[0]->set_rate(10);
    children[1]->set_is_calc(true);
    children[1]->set_rate(20);
    children[2]->set_rate(1000);
    EXPECT_TRUE(dir->get_is_calc());
    EXPECT_EQ(dir->get_rate(), 30);
    children[1]->set_is_calc(false);
    EXPECT_FALSE(dir->get_is_calc());
    EXPECT_EQ(dir->get_rate(), 20) << "the transferring child's rate";
    for (const auto& c : children) c->set_root_cmd(TaskCmdPtr());
}

TEST_F(CompositeCmdTest, DirectoryRateAveragesSamplesASecondApart) {
    auto clock = std::make_shared<base::timer::ManualClock>();
    base::timer::set_clock(clock);
    auto dir = with_children({2});
    std::vector<TaskCmdPtr> children;
    dir->get_child_cmd(children);
    children[0]->set_finish_size(1000);
    EXPECT_EQ(dir->get_dir_rate(), 0) << "the first bytes only start the clock";
    children[0]->set_finish_size(3000);
    clock->advance(2000);
    // First sample: all 3000 bytes over 2 s, then blended 4/5 old + 1/5 new.
    EXPECT_EQ(dir->get_dir_rate(), (1500 * 4) / 5 + (3000 / 2) / 5);
    children[0]->set_finish_size(2000);
    clock->advance(5000);
    EXPECT_EQ(dir->get_dir_rate(), 1500) << "a shrinking finished size changes nothing";
    children[0]->set_root_cmd(TaskCmdPtr());
    base::timer::set_clock(nullptr);
}
