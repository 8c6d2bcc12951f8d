#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "base/local_file_monitor/local_file_monitor.h"
#include "base/messageloop/message_loop_manager.h"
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

class MonitorFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(base::messageloop::initialize()); }
    void TearDown() override {
        if (monitor) {
            monitor->stop();
        }
        base::messageloop::uninitialize();
    }
    // A monitor whose stream is the double, so only injected batches arrive.
    void start_with_double(const boost::shared_ptr<base::LocalFileMonitor>& m) {
        monitor = m;
        monitor->set_stream_factory([] { return std::make_unique<fse::FakeEventStream>(); });
        ASSERT_EQ(0, monitor->start(box.path(), delivered.callback()));
    }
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

// A stop with a dispatch armed drops it and returns without waiting it out; a new start
// begins from an empty table.
TEST_F(MonitorFixture, StopDropsTheArmedDispatchAndReturnsPromptly) {
    start_with_double(boost::make_shared<base::LocalFileMonitor>());
    monitor->on_read_changes_complete(batch_of({{1, "/x/dropped", "", 1}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the parse arm the dispatch
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(0, monitor->stop());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1900))
        << "stop waited out the dispatch limit";
    ASSERT_EQ(0, monitor->start(box.path(), delivered.callback()));
    monitor->on_read_changes_complete(batch_of({{1, "/x/kept", "", 1}}));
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
    std::chrono::steady_clock::duration took{};
    ASSERT_EQ(0, monitor->start(box.path(), [&](boost::shared_ptr<ptree>) {
        const auto before = std::chrono::steady_clock::now();
        monitor->stop();
        took = std::chrono::steady_clock::now() - before;
        stopped = true;
        return 0;
    }));
    monitor->on_read_changes_complete(batch_of({{1, "/x/a", "", 1}}));
    ASSERT_TRUE(testkit::wait_until([&] { return stopped.load(); }));
    EXPECT_LT(took, std::chrono::milliseconds(1900));
}

TEST_F(MonitorFixture, RestartingInALoopWithChangesInFlight) {
    monitor = boost::make_shared<base::LocalFileMonitor>();
    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(0, monitor->start(box.path(), delivered.callback()));
        box.write("f" + std::to_string(round), "x");
        monitor->on_read_changes_complete(batch_of({{1, "/x/a", "", 1}}));
        EXPECT_EQ(0, monitor->stop());
    }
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
    monitor = boost::make_shared<base::LocalFileMonitor>();
    ASSERT_EQ(0, monitor->start(box.path(), delivered.callback()));
    const auto before = std::chrono::steady_clock::now();
    box.write("new/added.txt", "1");
    box.write("new/added.txt", "12345");
    box.write("brief.txt", "x");
    // Past the stream's window: created and removed in one window is only a removal.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    fs::remove(box.file("brief.txt"));
    fs::rename(box.file("keep.txt"), box.file("kept.txt"));
    ASSERT_TRUE(testkit::wait_until([&] { return delivered.count() > 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(base::LocalFileMonitor::kDispatchDelayMs));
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
