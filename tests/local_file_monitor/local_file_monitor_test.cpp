#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "base/local_file_monitor/local_file_monitor.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/timer/clock.h"
#include "base/timer/manual_clock.h"
#include "platform/fsevents/fake_event_stream.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace fse = platform::fsevents;
namespace fs = std::filesystem;
using boost::property_tree::ptree;

namespace {

// A record in short form: action, path, new path, size (mtime is size * 10).
struct Item {
    int action;
    std::string path;
    std::string new_path;
    long long size;
};

ptree record_of(const Item& item) {
    ptree record;
    record.put("local_path", item.path);
    record.put("local_path_new", item.new_path);
    record.put("is_dir", false);
    record.put("action", item.action);
    record.put("from_renamed", false);
    record.put("size", item.size);
    record.put("mtime", item.size * 10);
    return record;
}

boost::shared_ptr<ptree> batch_of(const std::vector<Item>& items) {
    auto root = boost::make_shared<ptree>();
    ptree list;
    for (const Item& item : items) {
        list.push_back(std::make_pair(std::string(), record_of(item)));
    }
    root->add_child("file_items", list);
    return root;
}

// The two halves of a rename as another source sends them.
std::vector<Item> rename_pair(const std::string& from, const std::string& to, long long size) {
    return {{4, from, "", 0}, {5, to, "", size}};
}

class Delivered {
public:
    base::LocalChangesCallback callback() {
        return [this](boost::shared_ptr<ptree> batch) {
            std::lock_guard<std::mutex> lock(_mutex);
            _batches.push_back(*batch);
            return 0;
        };
    }
    std::vector<ptree> batches() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _batches;
    }
    std::size_t count() const { return batches().size(); }

private:
    mutable std::mutex _mutex;
    std::vector<ptree> _batches;
};

// What the machine's stream delivered, recorded once the monitor had each delivery.
class SeenEvents {
public:
    void add(const std::vector<fse::Event>& events) {
        std::lock_guard<std::mutex> lock(_mutex);
        _events.insert(_events.end(), events.begin(), events.end());
    }
    bool saw(const std::string& path, std::uint32_t flags) const {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const fse::Event& event : _events) {
            if (event.path == path && (event.flags & flags) == flags) {
                return true;
            }
        }
        return false;
    }

private:
    mutable std::mutex _mutex;
    std::vector<fse::Event> _events;
};

class RecordingStream : public fse::EventStream {
public:
    explicit RecordingStream(std::shared_ptr<SeenEvents> seen) : _seen(std::move(seen)) {}
    int start(const std::string& root, double latency_seconds, fse::EventCallback callback) override {
        auto seen = _seen;
        return _inner->start(root, latency_seconds, [seen, callback](const std::vector<fse::Event>& events) {
            callback(events);
            seen->add(events);
        });
    }
    void stop() override { _inner->stop(); }
    bool is_running() const override { return _inner->is_running(); }

private:
    std::unique_ptr<fse::EventStream> _inner = fse::make_event_stream();
    std::shared_ptr<SeenEvents> _seen;
};

// The monitor's dispatch delay runs on a manual clock: a test moves it past the delay
// instead of waiting a second.
class MonitorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        base::timer::set_clock(clock);
        ASSERT_TRUE(base::messageloop::initialize());
    }
    void TearDown() override {
        if (monitor) {
            monitor->stop();
        }
        base::messageloop::uninitialize();
        base::timer::set_clock(nullptr);
    }
    // Every job posted to the worker loop before the call has run when it returns.
    static void settle_worker() {
        std::atomic<bool> done{false};
        base::messageloop::post_worker_task([&done] { done = true; });
        ASSERT_TRUE(testkit::wait_until([&] { return done.load(); }));
    }
    // Waits until a parse armed the dispatch and every batch handed over before was parsed,
    // then moves the clock past the dispatch delay.
    void run_dispatch() {
        ASSERT_TRUE(testkit::wait_until([&] { return clock->pending_timers() > 0; })) << "no dispatch armed";
        settle_worker();
        settle_worker();  // a parse running at the first may have posted one more
        clock->advance(base::LocalFileMonitor::kDispatchDelayMs);
    }
    // A monitor whose stream is the double, so only injected batches arrive.
    void start_with_double(const boost::shared_ptr<base::LocalFileMonitor>& m) {
        monitor = m;
        monitor->set_stream_factory([] { return std::make_unique<fse::FakeEventStream>(); });
        ASSERT_EQ(0, monitor->start(box.path(), delivered.callback()));
    }
    std::shared_ptr<base::timer::ManualClock> clock = std::make_shared<base::timer::ManualClock>();
    testkit::Sandbox box{"monitor"};
    Delivered delivered;
    boost::shared_ptr<base::LocalFileMonitor> monitor;
};

struct CoalesceCase {
    const char* name;
    std::vector<std::vector<Item>> batches;
    std::vector<Item> expected;
};

class Coalescing : public MonitorFixture, public ::testing::WithParamInterface<CoalesceCase> {};

TEST_P(Coalescing, OneDispatchHoldsTheMergedEntries) {
    const CoalesceCase& row = GetParam();
    start_with_double(boost::make_shared<base::LocalFileMonitor>());
    for (const auto& batch : row.batches) {
        monitor->on_read_changes_complete(batch_of(batch));
    }
    run_dispatch();
    ASSERT_TRUE(testkit::wait_until([&] { return delivered.count() > 0; }));
    const ptree batch = delivered.batches().front();
    const ptree& items = batch.get_child("file_items");
    ASSERT_EQ(row.expected.size(), items.size());
    auto it = items.begin();
    for (const Item& expected : row.expected) {
        const ptree& record = (it++)->second;
        SCOPED_TRACE(expected.path);
        EXPECT_EQ(expected.action, record.get<int>("action"));
        EXPECT_EQ(expected.path, record.get<std::string>("local_path"));
        EXPECT_EQ(expected.new_path, record.get<std::string>("local_path_new", ""));
        EXPECT_EQ(expected.size, record.get<long long>("size"));
        EXPECT_EQ(expected.size * 10, record.get<long long>("mtime"));
    }
    monitor->stop();
    EXPECT_EQ(1u, delivered.count());
}

INSTANTIATE_TEST_SUITE_P(
    Monitor, Coalescing,
    ::testing::Values(
        CoalesceCase{"AddThenRemoveGivesNothing", {{{1, "/x/a", "", 1}}, {{2, "/x/a", "", 0}, {1, "/x/z", "", 3}}},
                     {{1, "/x/z", "", 3}}},
        CoalesceCase{"AddThenModifyIsOneAddWithTheModifySize", {{{1, "/x/a", "", 1}}, {{3, "/x/a", "", 9}}},
                     {{1, "/x/a", "", 9}}},
        CoalesceCase{"RemoveThenAddIsAdd", {{{2, "/x/a", "", 0}, {1, "/x/a", "", 4}}}, {{1, "/x/a", "", 4}}},
        CoalesceCase{"RemoveThenAddInOtherCaseIsRename",
                     {{{2, "/x/Report.txt", "", 0}}, {{1, "/x/report.txt", "", 5}}},
                     {{4, "/x/Report.txt", "/x/report.txt", 5}}},
        CoalesceCase{"ModifyThenRemoveIsRemove", {{{3, "/x/a", "", 2}, {2, "/x/a", "", 0}}}, {{2, "/x/a", "", 0}}},
        CoalesceCase{"RenamePairIsOneRenameUnderTheNewName", {rename_pair("/x/a", "/x/b", 6)},
                     {{4, "/x/a", "/x/b", 6}}},
        CoalesceCase{"RenameThenModifyKeepsRenameWithNewSize", {rename_pair("/x/a", "/x/b", 6), {{3, "/x/b", "", 7}}},
                     {{4, "/x/a", "/x/b", 7}}},
        CoalesceCase{"RenameThenRemoveOfNewNameRemovesOldName",
                     {rename_pair("/x/a", "/x/b", 6), {{2, "/x/b", "", 0}}}, {{2, "/x/a", "", 6}}},
        CoalesceCase{"AddThenRenameIsAddOfTheNewName", {{{1, "/x/a", "", 1}}, rename_pair("/x/a", "/x/b", 8)},
                     {{1, "/x/b", "", 8}}},
        CoalesceCase{"ModifyThenRenameIsTheRename", {{{3, "/x/a", "", 1}}, rename_pair("/x/a", "/x/b", 8)},
                     {{4, "/x/a", "/x/b", 8}}},
        CoalesceCase{"RenameChainIsOneRenameFromTheFirstName",
                     {rename_pair("/x/a", "/x/b", 6), rename_pair("/x/b", "/x/c", 7)}, {{4, "/x/a", "/x/c", 7}}},
        CoalesceCase{"RenameThereAndBackIsModify", {rename_pair("/x/a", "/x/b", 6), rename_pair("/x/b", "/x/a", 7)},
                     {{3, "/x/a", "", 7}}},
        CoalesceCase{"EntriesComeInByteOrderOfLowerCasedPaths",
                     {{{1, "/a/c", "", 1}, {1, "/a/B", "", 2}, {1, "/a/a", "", 3}}},
                     {{1, "/a/a", "", 3}, {1, "/a/B", "", 2}, {1, "/a/c", "", 1}}},
        CoalesceCase{"RenameHalfWithoutPartnerIsRefused", {{{4, "/x/a", "", 0}, {1, "/x/z", "", 3}}},
                     {{1, "/x/z", "", 3}}},
        CoalesceCase{"UnknownActionIsDropped", {{{9, "/x/a", "", 1}, {1, "/x/z", "", 3}}}, {{1, "/x/z", "", 3}}}),
    [](const ::testing::TestParamInfo<CoalesceCase>& info) { return std::string(info.param.name); });

TEST_F(MonitorFixture, BatchWithoutItemsIsDroppedAndTheNextOneIsRead) {
    start_with_double(boost::make_shared<base::LocalFileMonitor>());
    auto broken = boost::make_shared<ptree>();
    broken->put("something", "else");
    monitor->on_read_changes_complete(broken);
    auto missing_key = boost::make_shared<ptree>();
    ptree list;
    ptree record = record_of({1, "/x/no_new_path", "", 1});
    record.erase("local_path_new");
    list.push_back(std::make_pair(std::string(), record));
    list.push_back(std::make_pair(std::string(), record_of({1, "/x/ok", "", 2})));
    missing_key->add_child("file_items", list);
    monitor->on_read_changes_complete(missing_key);
    run_dispatch();
    ASSERT_TRUE(testkit::wait_until([&] { return delivered.count() > 0; }));
    const ptree first = delivered.batches().front();
    const ptree& items = first.get_child("file_items");
    ASSERT_EQ(1u, items.size());
    EXPECT_EQ("/x/ok", items.front().second.get<std::string>("local_path"));
}

TEST_F(MonitorFixture, StartRefusesEmptyArgumentsAndReportsAFolderItCannotWatch) {
    monitor = boost::make_shared<base::LocalFileMonitor>();
    EXPECT_EQ(7, monitor->start("", delivered.callback()));
    EXPECT_EQ(7, monitor->start(box.path(), base::LocalChangesCallback()));
    EXPECT_EQ(1, monitor->start(box.file("missing"), delivered.callback()));
    EXPECT_EQ(0, monitor->stop());
}

// A stop with a dispatch armed drops it; a new start begins from an empty table.
TEST_F(MonitorFixture, StopDropsTheArmedDispatch) {
    start_with_double(boost::make_shared<base::LocalFileMonitor>());
    monitor->on_read_changes_complete(batch_of({{1, "/x/dropped", "", 1}}));
    ASSERT_TRUE(testkit::wait_until([&] { return clock->pending_timers() == 1; })) << "the parse arms the dispatch";
    EXPECT_EQ(0, monitor->stop());
    EXPECT_EQ(0u, clock->pending_timers()) << "the armed dispatch is taken off";
    clock->advance(base::LocalFileMonitor::kDispatchDelayMs);
    settle_worker();
    EXPECT_EQ(0u, delivered.count());
    ASSERT_EQ(0, monitor->start(box.path(), delivered.callback()));
    monitor->on_read_changes_complete(batch_of({{1, "/x/kept", "", 1}}));
    run_dispatch();
    ASSERT_TRUE(testkit::wait_until([&] { return delivered.count() > 0; }));
    const auto batches = delivered.batches();
    ASSERT_EQ(1u, batches.size());
    ASSERT_EQ(1u, batches[0].get_child("file_items").size());
    EXPECT_EQ("/x/kept", batches[0].get_child("file_items").front().second.get<std::string>("local_path"));
}

TEST_F(MonitorFixture, StopFromInsideTheCallbackDoesNotWait) {
    monitor = boost::make_shared<base::LocalFileMonitor>();
    monitor->set_stream_factory([] { return std::make_unique<fse::FakeEventStream>(); });
    std::atomic<bool> stopped{false};
    std::atomic<int> calls{0};
    ASSERT_EQ(0, monitor->start(box.path(), [&](boost::shared_ptr<ptree>) {
        ++calls;
        EXPECT_EQ(0, monitor->stop());
        stopped = true;
        return 0;
    }));
    monitor->on_read_changes_complete(batch_of({{1, "/x/a", "", 1}}));
    run_dispatch();
    ASSERT_TRUE(testkit::wait_until([&] { return stopped.load(); }));
    EXPECT_EQ(0, monitor->on_read_changes_complete(batch_of({{1, "/x/b", "", 1}})));
    settle_worker();
    EXPECT_EQ(0u, clock->pending_timers()) << "a stopped monitor arms nothing";
    EXPECT_EQ(1, calls.load());
}

TEST_F(MonitorFixture, RestartingInALoopWithChangesInFlight) {
    monitor = boost::make_shared<base::LocalFileMonitor>();
    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(0, monitor->start(box.path(), delivered.callback()));
        box.write("f" + std::to_string(round), "x");
        monitor->on_read_changes_complete(batch_of({{1, "/x/a", "", 1}}));
        EXPECT_EQ(0, monitor->stop());
    }
    EXPECT_EQ(0u, clock->pending_timers()) << "every stop took its dispatch off";
    clock->advance(base::LocalFileMonitor::kDispatchDelayMs);
    settle_worker();
    EXPECT_EQ(0u, delivered.count());
}

class ExpandingMonitor : public base::LocalFileMonitor {
protected:
    bool expand_dir_items() override { return true; }
    bool is_file_should_ignore(const std::string& path, int) override {
        return path.find("ignored") != std::string::npos;
    }
};

TEST_F(MonitorFixture, AddedFolderIsExpandedOnlyWhenTheSubclassAsks) {
    box.write("d/one.txt", "1");
    box.write("d/e/two.txt", "22");
    box.write("d/ignored.txt", "x");
    for (bool expand : {false, true}) {
        SCOPED_TRACE(expand ? "expanding" : "base hooks");
        Delivered seen;
        auto m = expand ? boost::make_shared<ExpandingMonitor>() : boost::make_shared<base::LocalFileMonitor>();
        m->set_stream_factory([] { return std::make_unique<fse::FakeEventStream>(); });
        ASSERT_EQ(0, m->start(box.path(), seen.callback()));
        ptree folder = record_of({1, box.file("d"), "", 0});
        folder.put("is_dir", true);
        auto batch = boost::make_shared<ptree>();
        batch->add_child("file_items", ptree()).push_back(std::make_pair(std::string(), folder));
        m->on_read_changes_complete(batch);
        run_dispatch();
        ASSERT_TRUE(testkit::wait_until([&] { return seen.count() > 0; }));
        m->stop();
        std::vector<std::string> paths;
        const ptree first = seen.batches().front();
        for (const auto& item : first.get_child("file_items")) {
            paths.push_back(item.second.get<std::string>("local_path"));
            if (item.second.get<std::string>("local_path") == box.file("d/e/two.txt")) {
                EXPECT_EQ(2, item.second.get<int>("size"));
                EXPECT_EQ("true", item.second.get<std::string>("from_renamed"));
            }
        }
        const std::vector<std::string> expected =
            expand ? std::vector<std::string>{box.file("d"), box.file("d/e"), box.file("d/e/two.txt"), box.file("d/one.txt")}
                   : std::vector<std::string>{box.file("d")};
        EXPECT_EQ(expected, paths);
    }
}

// A lost-changes notice makes the monitor look at the folder again: its contents come out
// as modified, and the folder's record keeps the mark for owners with lists of their own.
TEST_F(MonitorFixture, LostChangesMakeTheMonitorRescanTheFolder) {
    box.write("tree/a.txt", "aaa");
    box.write("tree/sub/b.txt", "b");
    fse::FakeEventStream* fake = nullptr;
    monitor = boost::make_shared<base::LocalFileMonitor>();
    monitor->set_stream_factory([&fake] {
        auto stream = std::make_unique<fse::FakeEventStream>();
        fake = stream.get();
        return stream;
    });
    ASSERT_EQ(0, monitor->start(box.path(), delivered.callback()));
    ASSERT_NE(nullptr, fake);
    ASSERT_TRUE(fake->deliver({{box.file("tree"), fse::kMustScanSubDirs | fse::kKernelDropped | fse::kItemIsDir, 1}}));
    run_dispatch();
    ASSERT_TRUE(testkit::wait_until([&] { return delivered.count() > 0; }));
    std::map<std::string, ptree> by_path;
    const ptree first = delivered.batches().front();
    for (const auto& item : first.get_child("file_items")) {
        by_path[item.second.get<std::string>("local_path")] = item.second;
    }
    ASSERT_EQ(4u, by_path.size());
    EXPECT_EQ("true", by_path[box.file("tree")].get<std::string>("must_rescan"));
    EXPECT_EQ(3, by_path[box.file("tree/a.txt")].get<int>("action"));
    EXPECT_EQ(3, by_path[box.file("tree/a.txt")].get<int>("size"));
    EXPECT_EQ(3, by_path[box.file("tree/sub/b.txt")].get<int>("action"));
    EXPECT_EQ(1u, by_path.count(box.file("tree/sub")));
}

// The whole flow on a real tree: the stream, the reader, the parse, one dispatch.
TEST_F(MonitorFixture, RealTreeChangesArriveCoalescedInOneDispatch) {
    box.write("keep.txt", "old");
    auto seen = std::make_shared<SeenEvents>();
    monitor = boost::make_shared<base::LocalFileMonitor>();
    monitor->set_stream_factory([seen] { return std::make_unique<RecordingStream>(seen); });
    ASSERT_EQ(0, monitor->start(box.path(), delivered.callback()));
    box.write("new/added.txt", "1");
    box.write("new/added.txt", "12345");
    box.write("brief.txt", "x");
    // In a later window than its creation: created and removed in one window is only a removal.
    ASSERT_TRUE(testkit::wait_until([&] { return seen->saw(box.file("brief.txt"), fse::kItemCreated); }));
    fs::remove(box.file("brief.txt"));
    fs::rename(box.file("keep.txt"), box.file("kept.txt"));
    ASSERT_TRUE(testkit::wait_until([&] {
        return seen->saw(box.file("brief.txt"), fse::kItemRemoved) && seen->saw(box.file("kept.txt"), fse::kItemRenamed);
    }));
    settle_worker();
    clock->advance(base::LocalFileMonitor::kDispatchDelayMs - 1);
    settle_worker();
    EXPECT_EQ(0u, delivered.count()) << "the dispatch waits its whole delay";
    clock->advance(1);
    ASSERT_TRUE(testkit::wait_until([&] { return delivered.count() > 0; }));
    monitor->stop();
    const auto batches = delivered.batches();
    ASSERT_EQ(1u, batches.size());
    std::map<std::string, int> actions;
    for (const auto& item : batches[0].get_child("file_items")) {
        actions[item.second.get<std::string>("local_path")] = item.second.get<int>("action");
        if (item.second.get<std::string>("local_path") == box.file("new/added.txt")) {
            EXPECT_EQ(5, item.second.get<int>("size"));
        }
    }
    const std::map<std::string, int> expected{{box.file("new"), 1},
                                              {box.file("new/added.txt"), 1},
                                              {box.file("keep.txt"), 2},
                                              {box.file("kept.txt"), 1}};
    EXPECT_EQ(expected, actions);
}

}  // namespace
