#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quayforge/filetransfer/taskcmd/task_cmd_queue.h"
#include "tests/base_runtime/runtime_fixture.h"
#include "tests/quayforge_filetransfer/task_builders.h"

using namespace filetransfer;
using namespace filetransfer_test;

namespace {

class CmdQueueTest : public runtime_test::AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        for (int kind : {1, 2, 16}) _queue.register_cmd_type(kind);
    }
    std::vector<uint32_t> ids(const TaskCmdQueue& queue) const {
        std::vector<TaskCmdPtr> items;
        queue.get_item_vector(items);
        std::vector<uint32_t> out;
        for (const auto& item : items) out.push_back(item->get_cmd_id());
        return out;
    }
    size_t asserts() const { return records_with("ASSERT FAIL").size(); }

    TaskCmdQueue _queue = make_task_cmd_queue();
};

}  // namespace

TEST_F(CmdQueueTest, PushRefusalsAndOrder) {
    auto a = download(9, "a");
    a->set_priority(5);
    auto b = download(4, "b");
    b->set_priority(5);
    auto c = download(12, "c", 2);
    c->set_priority(7);
    for (const auto& t : {a, b, c}) ASSERT_TRUE(_queue.push(t));
    EXPECT_EQ(ids(_queue), (std::vector<uint32_t>{12, 4, 9}));

    EXPECT_FALSE(_queue.push(a)) << "same task twice";
    EXPECT_EQ(asserts(), 1u);
    EXPECT_FALSE(_queue.push(download(99, "a"))) << "another task with the same key";
    EXPECT_EQ(asserts(), 1u) << "a key duplicate is silent";
    EXPECT_FALSE(_queue.push(download(98, "z", 8))) << "unregistered kind";
    EXPECT_EQ(asserts(), 2u);
    EXPECT_FALSE(_queue.push(TaskCmdPtr()));
    EXPECT_EQ(asserts(), 3u);

    EXPECT_EQ(_queue.count(1), 2);
    EXPECT_EQ(_queue.total_size(3), 300);
    TaskCmdPtr out;
    std::vector<uint32_t> popped;
    while (_queue.pop(out)) popped.push_back(out->get_cmd_id());
    EXPECT_EQ(popped, (std::vector<uint32_t>{12, 4, 9}));
    out.reset();
    EXPECT_FALSE(_queue.pop(out));
    EXPECT_FALSE(out);
    EXPECT_EQ(_queue.count(-1), 0);
    EXPECT_EQ(_queue.total_size(-1), 0);
}

TEST_F(CmdQueueTest, FrontAndMaskedClearKeepKindsRegistered) {
    ASSERT_TRUE(_queue.push(download(1, "a", 1)));
    ASSERT_TRUE(_queue.push(download(2, "b", 2, 50)));
    ASSERT_TRUE(_queue.push(download(3, "c", 2, 70)));
    TaskCmdPtr out;
    EXPECT_FALSE(_queue.front(8, out));
    EXPECT_FALSE(out) << "out unchanged";
    ASSERT_TRUE(_queue.front(2, out));
    EXPECT_EQ(out->get_cmd_id(), 2u);
    EXPECT_EQ(_queue.size(), 3u) << "front does not remove";

    _queue.clear(2);
    EXPECT_EQ(ids(_queue), std::vector<uint32_t>{1});
    EXPECT_EQ(_queue.count(2), 0);
    EXPECT_EQ(_queue.total_size(2), 0);
    EXPECT_EQ(_queue.count(1), 1);
    EXPECT_TRUE(_queue.push(download(4, "d", 2))) << "a cleared kind stays registered";
    EXPECT_FALSE(_queue.has_key(download(5, "b", 2)->get_cmd_key())) << "cleared keys are gone";

    _queue.clear();
    EXPECT_FALSE(_queue.front(-1, out));
    EXPECT_TRUE(_queue.push(download(5, "e", 16)));

    // Re-registering a kind with queued tasks zeroes its statistics, the tasks stay.
    _queue.register_cmd_type(16);
    EXPECT_EQ(_queue.count(16), 0);
    EXPECT_EQ(_queue.size(), 1u);
}

TEST_F(CmdQueueTest, MergeDifferenceAndRemoveByKey) {
    TaskCmdQueue other = make_task_cmd_queue();
    other.register_cmd_type(1);
    ASSERT_TRUE(_queue.push(download(1, "a")));
    ASSERT_TRUE(_queue.push(download(2, "b")));
    ASSERT_TRUE(other.push(download(1, "x")));   // id already here
    ASSERT_TRUE(other.push(download(7, "b")));   // key already here
    ASSERT_TRUE(other.push(download(8, "c")));   // new
    std::vector<TaskCmdPtr> added;
    _queue.merge(other, added);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->get_cmd_id(), 8u);
    EXPECT_EQ(asserts(), 1u) << "only the id clash is an assertion";
    EXPECT_EQ(other.size(), 3u) << "merge leaves the other queue";

    std::vector<TaskCmdPtr> moved;
    _queue.key2_difference(other, moved);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0]->get_cmd_id(), 2u);
    EXPECT_EQ(moved[1]->get_cmd_id(), 8u);
    EXPECT_EQ(ids(_queue), std::vector<uint32_t>{1});
    EXPECT_EQ(_queue.count(1), 1);

    std::vector<TaskCmdPtr> none;
    TaskCmdQueue disjoint = make_task_cmd_queue();
    _queue.key2_difference(disjoint, none);
    EXPECT_TRUE(none.empty());

    other.key2_remove(moved);
    EXPECT_EQ(ids(other), std::vector<uint32_t>{1});

    // A copy is independent: its own indexes over its own set.
    TaskCmdQueue copy = _queue;
    TaskCmdPtr out;
    ASSERT_TRUE(copy.key1_pop(1, out));
    EXPECT_TRUE(_queue.has_id(1));
    EXPECT_FALSE(copy.has_id(1));
}

TEST_F(CmdQueueTest, AdoptTakesAWholeQueueIntoAnEmptyOneOnly) {
    TaskCmdQueue stored = make_task_cmd_queue();
    for (int kind : {1, 2}) stored.register_cmd_type(kind);
    ASSERT_TRUE(stored.push(download(5, "e")));
    ASSERT_TRUE(stored.push(download(3, "c", 2)));
    std::vector<TaskCmdPtr> added;
    ASSERT_TRUE(_queue.adopt(stored, added));
    EXPECT_EQ(added.size(), 2u);
    EXPECT_EQ(ids(_queue), (std::vector<uint32_t>{3, 5}));
    EXPECT_TRUE(stored.empty());
    EXPECT_TRUE(stored.index_empty());
    EXPECT_EQ(stored.count(3), 0);
    // The moved indexes serve the new owner.
    EXPECT_EQ(_queue.count(1), 1);
    EXPECT_EQ(_queue.total_size(2), 100);
    EXPECT_FALSE(_queue.push(download(9, "e"))) << "the moved key index still refuses";
    TaskCmdPtr out;
    ASSERT_TRUE(_queue.key1_pop(3, out));
    EXPECT_EQ(ids(_queue), std::vector<uint32_t>{5});

    TaskCmdQueue more = make_task_cmd_queue();
    more.register_cmd_type(1);
    ASSERT_TRUE(more.push(download(6, "f")));
    EXPECT_FALSE(_queue.adopt(more, added)) << "not empty: merge instead";
    EXPECT_EQ(more.size(), 1u);

    TaskCmdQueue empty = make_task_cmd_queue();
    TaskCmdQueue foreign = make_task_cmd_queue();
    foreign.register_cmd_type(8);
    ASSERT_TRUE(foreign.push(download(7, "g", 8)));
    EXPECT_FALSE(empty.adopt(foreign, added)) << "a kind the empty queue does not count";
    EXPECT_EQ(foreign.size(), 1u);
    EXPECT_EQ(asserts(), 0u);
}
