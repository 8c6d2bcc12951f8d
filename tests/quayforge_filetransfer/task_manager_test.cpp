#include <algorithm>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "quayforge/filetransfer/taskcmd/bt_file_download_cmd.h"
#include "tests/quayforge_filetransfer/manager_fixture.h"
#include "tests/quayforge_filetransfer/task_builders.h"

using namespace filetransfer;
using namespace filetransfer_test;

namespace {

class TaskManagerTest : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        open_state();
    }
    std::vector<Report> reports() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _reports;
    }
    std::vector<int> changed() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _changed_kinds;
    }
    void forget() {
        std::lock_guard<std::mutex> lock(_mutex);
        _reports.clear();
        _changed_kinds.clear();
        _batches.clear();
    }
    void finish(uint32_t id, int code) {
        processor(id)->finish(code);
        settle();
    }
    std::vector<TaskCmdPtr> downloads(uint32_t first, int count, int kind = 1, int64_t size = 100) {
        std::vector<TaskCmdPtr> out;
        for (int i = 0; i < count; ++i) out.push_back(download(first + i, "f" + std::to_string(first + i), kind, size));
        return out;
    }
};

}  // namespace

TEST_F(TaskManagerTest, MergeRestartsFailedAndPausedIgnoresRunningAndDropsWaitingDuplicates) {
    set("download_datablock_channel_count_default", "1");
    _manager->set_max_task_count(1);
    add(downloads(1, 3));  // 1 runs, 2 and 3 wait
    ASSERT_EQ(ids_in(2), std::vector<uint32_t>{1});
    on_worker([&] { _manager->pause_task(2); });
    finish(1, 404);  // fails; 2 is paused, 3 starts
    ASSERT_EQ(ids_in(5), std::vector<uint32_t>{1});
    ASSERT_EQ(ids_in(3), std::vector<uint32_t>{2});
    ASSERT_EQ(ids_in(2), std::vector<uint32_t>{3});
    forget();

    add({download(11, "f1"), download(12, "f2"), download(13, "f3"), download(14, "f4")});
    EXPECT_EQ(ids_in(5), std::vector<uint32_t>{});
    EXPECT_EQ(ids_in(3), std::vector<uint32_t>{});
    EXPECT_EQ(ids_in(1), (std::vector<uint32_t>{1, 2, 14})) << "the old tasks come back, the new twins are dropped";
    EXPECT_EQ(records_with("cmd (/d/f3|/home/u/downloads/d/f3|0) is running, ignored").size(), 1u);
    const auto seen = reports();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0].ids, std::vector<uint32_t>{1});
    EXPECT_EQ(seen[0].state, 1);
    EXPECT_EQ(seen[1].ids, std::vector<uint32_t>{2});
    EXPECT_EQ(seen[2].ids, std::vector<uint32_t>{14});
    EXPECT_EQ(changed(), std::vector<int>{1});

    forget();
    add({});
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(changed().empty()) << "an empty queue calls no listener";
}

TEST_F(TaskManagerTest, ChildrenOfABatchShareOneDirectoryTask) {
    auto first = download(1, "a.txt", 1, 10, "/sel", "batch-1");
    auto second = download(2, "b.txt", 1, 20, "/sel", "batch-1");
    add({first, second});
    TaskCmdPtr dir;
    on_worker([&] { _manager->get_task_cmd(9000, dir); });
    ASSERT_TRUE(dir) << "the first child made a directory with the id source's id";
    EXPECT_EQ(boost::dynamic_pointer_cast<CompositeCmd>(dir)->get_child_count(), 2u);
    EXPECT_EQ(first->get_root_cmd(), dir);
    int running = 0, waiting = 0, paused = 0, failed = 0;
    on_worker([&] { _manager->get_task_cmd_count(31, 0u, &running, &waiting, &paused, &failed); });
    EXPECT_EQ(running + waiting, 1) << "the host sees one directory";

    // An id source answering 0 leaves the child without a directory.
    _next_dir_id = 0;
    const size_t before = asserts();
    add({download(3, "c.txt", 1, 10, "/other", "batch-2")});
    on_worker([&] { _manager->get_task_cmd(0, dir); });
    EXPECT_EQ(asserts(), before + 1);
}

TEST_F(TaskManagerTest, CompletionCodesDecideTheList) {
    const struct {
        const char* rule;
        int code;
        int state;
    } cases[] = {
        {"success", 0, 4},
        {"already there counts as success", 110000, 4},
        {"stop removes", 1000000, 0},
        {"pause parks", 1000001, 3},
        {"sleep waits again", 1000002, 1},
        {"anything else fails", 404, 5},
    };
    uint32_t id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        add({download(id, "c" + std::to_string(id))});
        ASSERT_EQ(ids_in(2), std::vector<uint32_t>{id});
        forget();
        if (c.code == 1000002) {
            // A slept task goes back and starts again at once: keep it from running.
            on_worker([&] { _manager->enable_dispatch_task(false); });
        }
        finish(id, c.code);
        ASSERT_FALSE(reports().empty());
        EXPECT_EQ(reports().back().state, c.state);
        EXPECT_EQ(reports().back().ids, std::vector<uint32_t>{id});
        on_worker([&] {
            _manager->enable_dispatch_task(true);
            _manager->delete_task(id);
        });
        settle();
        if (processor(id)) processor(id)->finish(1000000);
        settle();
        ++id;
    }
    forget();
    boost::property_tree::ptree meta;
    on_worker([&] { _manager->on_processor_complete(999, 0, meta); });
    EXPECT_TRUE(reports().empty()) << "a completion of a task that is not running reports nothing";
}

TEST_F(TaskManagerTest, RecoverySweepsTakeTheirOwnCodes) {
    const struct {
        int error;
        bool failed_sweep;
        bool crash_sweep;
    } cases[] = {{31045, true, false}, {1250004, false, true}, {1251000, true, true}, {404, false, false}};
    // Failed tasks made by real runs: start, then fail with the code.
    uint32_t id = 20;
    for (const auto& c : cases) {
        add({download(id, "q" + std::to_string(id))});
        ASSERT_EQ(ids_in(2), std::vector<uint32_t>{id});
        processor(id)->finish(c.error);
        settle();
        ++id;
    }
    // Each failed task carries its code as last error (the processor sets it in real runs).
    on_worker([&] {
        for (uint32_t i = 20; i < 24; ++i) {
            TaskCmdPtr task;
            _manager->get_task_cmd(i, task);
            task->set_last_error(cases[i - 20].error);
        }
        _manager->enable_dispatch_task(false);
    });
    ASSERT_EQ(ids_in(5), (std::vector<uint32_t>{20, 21, 22, 23}));
    forget();
    on_worker([&] { _manager->enqueue_recoverable_process_crash_fail_task(); });
    EXPECT_EQ(ids_in(1), (std::vector<uint32_t>{21, 22}));
    on_worker([&] { _manager->pause_all_task(31); });
    forget();
    on_worker([&] { _manager->enqueue_recoverable_process_crash_fail_task(); });
    EXPECT_TRUE(reports().empty()) << "a crash sweep that moves nothing reports nothing";
    EXPECT_TRUE(changed().empty());
    on_worker([&] { _manager->enqueue_recoverable_task(); });
    EXPECT_EQ(ids_in(1), std::vector<uint32_t>{20});
    EXPECT_EQ(ids_in(5), std::vector<uint32_t>{23});
    forget();
    on_worker([&] { _manager->enqueue_recoverable_task(); });
    ASSERT_EQ(reports().size(), 1u) << "the failed-task sweep reports even when nothing moved";
    EXPECT_TRUE(reports()[0].ids.empty());
    EXPECT_EQ(changed(), std::vector<int>{0});
}

TEST_F(TaskManagerTest, MoveToTopSleepsRunningTasksAndASleepAnsweredAsStopStaysQueued) {
    set("download_datablock_channel_count_default", "2");
    _manager->set_max_task_count(2);
    add(downloads(1, 3));
    ASSERT_EQ(ids_in(2), (std::vector<uint32_t>{1, 2}));
    // The engine of task 2 ends a sleep like a stop; the task must not be lost.
    processor(2)->sleep_code = 1000000;
    forget();
    on_worker([&] { _manager->top_task(3); });
    settle();
    const auto log = journal();
    EXPECT_NE(std::find(log.begin(), log.end(), "sleep 1"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "sleep 2"), log.end());
    EXPECT_EQ(ids_in(2), (std::vector<uint32_t>{3, 1})) << "the topped task starts first";
    EXPECT_EQ(ids_in(1), std::vector<uint32_t>{2}) << "the slept task waits again";
    for (const auto& report : reports()) {
        EXPECT_NE(report.state, 0) << "nothing was reported removed";
    }

    // Topping an unknown id with known ones puts the known ones back.
    BrowserCode code = 0;
    on_worker([&] { _manager->enable_dispatch_task(false); });
    on_worker([&] { code = _manager->top_tasks({2, 777}); });
    EXPECT_EQ(code, 1);
    const auto waiting = ids_in(1);
    ASSERT_EQ(waiting.size(), 3u) << "2 is back in a list; the running ones were put to sleep";
    EXPECT_EQ(waiting[0], 2u);
    TaskCmdPtr task;
    on_worker([&] { _manager->get_task_cmd(2, task); });
    EXPECT_GT(static_cast<int>(task->get_priority()), 0);
}

TEST_F(TaskManagerTest, ATaskWithoutProcessorFailsInsteadOfHoldingASlot) {
    _make_processors = false;
    add(downloads(1, 2));
    EXPECT_TRUE(ids_in(2).empty());
    EXPECT_EQ(ids_in(5), (std::vector<uint32_t>{1, 2}));
    TaskCmdPtr task;
    on_worker([&] { _manager->get_task_cmd(1, task); });
    EXPECT_EQ(task->get_last_error(), 1200000);
    _make_processors = true;
    on_worker([&] { _manager->enqueue_all_task(31); });
    EXPECT_EQ(ids_in(2).size(), 2u) << "the user can retry them";
}

TEST_F(TaskManagerTest, EventsGoOutOncePerSecondNewestPerTask) {
    add(downloads(1, 3));
    ASSERT_EQ(ids_in(2).size(), 3u);
    for (uint32_t id : {3u, 1u, 2u}) processor(id)->report_start();
    for (uint32_t id : {3u, 1u, 2u}) processor(id)->report_progress(10);
    processor(3)->finish(0);
    settle();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        EXPECT_TRUE(_batches.empty()) << "nothing before the window closes";
    }
    _clock->advance(1000);
    settle();
    std::vector<boost::property_tree::ptree> batches;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        batches = _batches;
    }
    ASSERT_EQ(batches.size(), 2u) << "progress and end, no start: newer events replaced the starts";
    const auto& progress = batches[0].get_child("progress");
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress.begin()->second.get<std::string>("id"), "1");
    EXPECT_EQ(std::next(progress.begin())->second.get<std::string>("id"), "2");
    const auto& end = batches[1].get_child("end");
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end.begin()->second.get<std::string>("task.status"), "4");
    EXPECT_EQ(end.begin()->second.get<std::string>("meta.code"), "0");
}
