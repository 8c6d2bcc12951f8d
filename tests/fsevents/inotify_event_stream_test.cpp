#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fsevents/inotify_event_stream.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace fse = platform::fsevents;
namespace fs = std::filesystem;

namespace {

// Everything the stream delivered, and on which threads.
class Collector {
public:
    fse::EventCallback callback() {
        return [this](const std::vector<fse::Event>& events) {
            std::lock_guard<std::mutex> lock(_mutex);
            _deliveries.push_back(events);
            _threads.push_back(std::this_thread::get_id());
        };
    }
    std::vector<fse::Event> events() const {
        std::lock_guard<std::mutex> lock(_mutex);
        std::vector<fse::Event> all;
        for (const auto& delivery : _deliveries) {
            all.insert(all.end(), delivery.begin(), delivery.end());
        }
        return all;
    }
    std::vector<std::vector<fse::Event>> deliveries() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _deliveries;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _threads;
    }
    // All flags seen for the path over every delivery.
    std::uint32_t flags_of(const std::string& path) const {
        std::uint32_t flags = 0;
        for (const auto& event : events()) {
            if (event.path == path) {
                flags |= event.flags;
            }
        }
        return flags;
    }
    bool saw(const std::string& path, std::uint32_t flags) const { return (flags_of(path) & flags) == flags; }

private:
    mutable std::mutex _mutex;
    std::vector<std::vector<fse::Event>> _deliveries;
    std::vector<std::thread::id> _threads;
};

void write_text(const std::string& path, const std::string& text, bool append = false) {
    std::ofstream out(path, append ? std::ios::app : std::ios::trunc);
    out << text;
}

struct TreeCase {
    const char* name;
    std::function<void(const std::string& root, const std::string& outside)> before;
    std::function<void(const std::string& root, const std::string& outside)> change;
    std::vector<std::pair<std::string, std::uint32_t>> expected;  // path below root, flags
    // When set, `then` runs once the landmark (path below root, flags) was delivered: the
    // stream has watched a new folder by the time it reports the folder.
    std::pair<std::string, std::uint32_t> landmark = {};
    std::function<void(const std::string& root)> then = nullptr;
};

class TreeChange : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeChange, RecordsArriveWithTheirFlags) {
    const TreeCase& row = GetParam();
    testkit::Sandbox box("fsevents");
    const std::string root = box.file("root");
    const std::string outside = box.file("outside");
    fs::create_directories(root);
    fs::create_directories(outside);
    if (row.before) {
        row.before(root, outside);
    }
    Collector collector;
    fse::InotifyEventStream stream;
    ASSERT_EQ(0, stream.start(root, 0.01, collector.callback()));
    row.change(root, outside);
    if (row.then) {
        ASSERT_TRUE(testkit::wait_until([&] { return collector.saw(root + "/" + row.landmark.first, row.landmark.second); }))
            << row.landmark.first;
        row.then(root);
    }
    for (const auto& [relative, flags] : row.expected) {
        SCOPED_TRACE(relative);
        EXPECT_TRUE(testkit::wait_until([&] { return collector.saw(root + "/" + relative, flags); }))
            << std::hex << "flags seen 0x" << collector.flags_of(root + "/" + relative);
    }
    stream.stop();
    for (const auto& id : collector.threads()) {
        EXPECT_NE(std::this_thread::get_id(), id) << "delivered on the caller's thread";
    }
}

const std::uint32_t kFile = fse::kItemIsFile;
const std::uint32_t kDir = fse::kItemIsDir;

INSTANTIATE_TEST_SUITE_P(
    Inotify, TreeChange,
    ::testing::Values(
        TreeCase{"FileCreated", nullptr, [](auto& r, auto&) { write_text(r + "/a.txt", "x"); },
                 {{"a.txt", fse::kItemCreated | kFile}}},
        TreeCase{"FileModified", [](auto& r, auto&) { write_text(r + "/a.txt", "x"); },
                 [](auto& r, auto&) { write_text(r + "/a.txt", "more", true); },
                 {{"a.txt", fse::kItemModified | kFile}}},
        TreeCase{"FileRemoved", [](auto& r, auto&) { write_text(r + "/a.txt", "x"); },
                 [](auto& r, auto&) { fs::remove(r + "/a.txt"); }, {{"a.txt", fse::kItemRemoved | kFile}}},
        TreeCase{"FileRenamedBothHalves", [](auto& r, auto&) { write_text(r + "/a.txt", "x"); },
                 [](auto& r, auto&) { fs::rename(r + "/a.txt", r + "/b.txt"); },
                 {{"a.txt", fse::kItemRenamed | kFile}, {"b.txt", fse::kItemRenamed | kFile}}},
        TreeCase{"FolderCreated", nullptr, [](auto& r, auto&) { fs::create_directory(r + "/d"); },
                 {{"d", fse::kItemCreated | kDir}}},
        TreeCase{"FolderRemoved", [](auto& r, auto&) { fs::create_directory(r + "/d"); },
                 [](auto& r, auto&) { fs::remove(r + "/d"); }, {{"d", fse::kItemRemoved | kDir}}},
        TreeCase{"FileInFolderMadeAfterStart", nullptr,
                 [](auto& r, auto&) {
                     fs::create_directories(r + "/d/e/f");
                     write_text(r + "/d/e/f/g.txt", "x");
                 },
                 {{"d/e/f", fse::kItemCreated | kDir}, {"d/e/f/g.txt", fse::kItemCreated | kFile}}},
        TreeCase{"FileInFolderMadeAfterStartThenRenamed", nullptr,
                 [](auto& r, auto&) { fs::create_directories(r + "/d/e"); },
                 {{"d/e/h.txt", fse::kItemRenamed | kFile}},
                 {"d/e", fse::kItemCreated | kDir},
                 [](auto& r) {
                     write_text(r + "/d/e/g.txt", "x");
                     fs::rename(r + "/d/e/g.txt", r + "/d/e/h.txt");
                 }},
        TreeCase{"ChangeInRenamedFolderUsesNewName",
                 [](auto& r, auto&) { fs::create_directories(r + "/d/sub"); },
                 [](auto& r, auto&) {
                     fs::rename(r + "/d", r + "/e");
                     write_text(r + "/e/sub/y.txt", "x");
                 },
                 {{"d", fse::kItemRenamed | kDir}, {"e", fse::kItemRenamed | kDir},
                  {"e/sub/y.txt", fse::kItemCreated | kFile}}},
        TreeCase{"FolderMovedInIsWatched",
                 [](auto&, auto& o) {
                     fs::create_directories(o + "/m/n");
                     write_text(o + "/m/n/old.txt", "x");
                 },
                 [](auto& r, auto& o) { fs::rename(o + "/m", r + "/m"); },
                 {{"m", fse::kItemRenamed | kDir}, {"m/n/old.txt", fse::kItemCreated | kFile},
                  {"m/n/new.txt", fse::kItemCreated | kFile}},
                 {"m/n", fse::kItemCreated | kDir},
                 [](auto& r) { write_text(r + "/m/n/new.txt", "x"); }}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

class InotifyStream : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(root); }
    testkit::Sandbox box{"fsevents"};
    std::string root = box.file("root");
    Collector collector;
};

TEST_F(InotifyStream, FolderMovedOutIsNoLongerReported) {
    fs::create_directories(root + "/d");
    fse::InotifyEventStream stream;
    ASSERT_EQ(0, stream.start(root, 0.01, collector.callback()));
    fs::rename(root + "/d", box.file("gone"));
    write_text(box.file("gone/z.txt"), "x");
    write_text(root + "/sentinel", "x");
    ASSERT_TRUE(testkit::wait_until([&] { return collector.saw(root + "/sentinel", fse::kItemCreated); }));
    stream.stop();
    for (const auto& event : collector.events()) {
        EXPECT_EQ(std::string::npos, event.path.find("z.txt")) << event.path;
    }
    EXPECT_TRUE(collector.saw(root + "/d", fse::kItemRenamed | fse::kItemIsDir));
}

TEST_F(InotifyStream, ChangesWithinOneWindowAreOneDeliveryWithMergedFlags) {
    fse::InotifyEventStream stream;
    ASSERT_EQ(0, stream.start(root, 2.0, collector.callback()));
    write_text(root + "/a", "x");
    write_text(root + "/a", "y", true);
    fs::remove(root + "/a");
    write_text(root + "/b", "x");
    ASSERT_TRUE(testkit::wait_until([&] { return !collector.deliveries().empty(); }));
    stream.stop();
    const auto deliveries = collector.deliveries();
    ASSERT_EQ(1u, deliveries.size());
    ASSERT_EQ(2u, deliveries[0].size());
    EXPECT_EQ(root + "/a", deliveries[0][0].path);
    EXPECT_EQ(fse::kItemCreated | fse::kItemModified | fse::kItemRemoved | fse::kItemIsFile,
              deliveries[0][0].flags & ~fse::kItemInodeMetaMod);
    EXPECT_EQ(root + "/b", deliveries[0][1].path);
    EXPECT_LT(deliveries[0][0].id, deliveries[0][1].id);
}

TEST_F(InotifyStream, RenameHalvesComeOldFirst) {
    write_text(root + "/old", "x");
    fse::InotifyEventStream stream;
    ASSERT_EQ(0, stream.start(root, 0.2, collector.callback()));
    fs::rename(root + "/old", root + "/new");
    ASSERT_TRUE(testkit::wait_until([&] { return collector.saw(root + "/new", fse::kItemRenamed); }));
    stream.stop();
    const auto events = collector.events();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(root + "/old", events[0].path);
    EXPECT_EQ(root + "/new", events[1].path);
}

// The stream thread is held inside a delivery while more changes are made than the
// kernel queues; the next read finds the queue overflowed.
TEST_F(InotifyStream, QueueOverflowBecomesMustScanOfTheRoot) {
    int queue_limit = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue_limit;
    write_text(root + "/a", "x");
    write_text(root + "/b", "x");
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    std::atomic<bool> in_delivery{false};
    std::vector<fse::Event> seen;
    std::mutex seen_mutex;
    fse::InotifyEventStream stream;
    ASSERT_EQ(0, stream.start(root, 0.0, [&](const std::vector<fse::Event>& events) {
        {
            std::lock_guard<std::mutex> lock(seen_mutex);
            seen.insert(seen.end(), events.begin(), events.end());
        }
        in_delivery = true;
        std::lock_guard<std::mutex> wait(gate);
    }));
    write_text(root + "/first", "x");
    ASSERT_TRUE(testkit::wait_until([&] { return in_delivery.load(); }));
    for (int i = 0; i < queue_limit + 100; ++i) {
        ::chmod((root + (i % 2 ? "/a" : "/b")).c_str(), i % 4 < 2 ? 0644 : 0600);
    }
    held.unlock();
    const auto overflowed = [&] {
        std::lock_guard<std::mutex> lock(seen_mutex);
        for (const auto& event : seen) {
            if (event.path == root && (event.flags & fse::kMustScanSubDirs) && (event.flags & fse::kKernelDropped)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(testkit::wait_until(overflowed));
    stream.stop();
}

TEST_F(InotifyStream, StartAndStopRules) {
    fse::InotifyEventStream stream;
    stream.stop();  // never started: nothing happens
    EXPECT_EQ(ENOENT, stream.start(root + "/missing", 0.01, collector.callback()));
    write_text(root + "/file", "x");
    EXPECT_EQ(ENOTDIR, stream.start(root + "/file", 0.01, collector.callback()));
    EXPECT_EQ(EINVAL, stream.start(root, 0.01, nullptr));
    EXPECT_FALSE(stream.is_running());
    ASSERT_EQ(0, stream.start(root, 0.01, collector.callback()));
    EXPECT_EQ(EBUSY, stream.start(root, 0.01, collector.callback()));
    EXPECT_TRUE(stream.is_running());
    stream.stop();
    EXPECT_FALSE(stream.is_running());
    write_text(root + "/after_stop", "x");
    ASSERT_EQ(0, stream.start(root, 0.01, collector.callback()));
    write_text(root + "/restarted", "x");
    EXPECT_TRUE(testkit::wait_until([&] { return collector.saw(root + "/restarted", fse::kItemCreated); }));
    stream.stop();
    EXPECT_EQ(0u, collector.flags_of(root + "/after_stop"));
}

TEST_F(InotifyStream, StopWithChangesInFlightEndsDeliveries) {
    for (int round = 0; round < 20; ++round) {
        fse::InotifyEventStream stream;
        ASSERT_EQ(0, stream.start(root, 0.001, collector.callback()));
        std::thread writer([&] {
            for (int i = 0; i < 50; ++i) {
                write_text(root + "/f" + std::to_string(i), "x");
            }
        });
        stream.stop();
        const std::size_t count = collector.deliveries().size();
        writer.join();
        EXPECT_EQ(count, collector.deliveries().size());
    }
}

TEST_F(InotifyStream, WatchesEveryFolderOfTheTree) {
    for (int i = 0; i < 10; ++i) {
        fs::create_directories(root + "/d" + std::to_string(i) + "/e");
    }
    fse::InotifyEventStream stream;
    ASSERT_EQ(0, stream.start(root, 0.01, collector.callback()));
    EXPECT_EQ(21u, stream.watch_count());
    write_text(root + "/d7/e/deep.txt", "x");
    EXPECT_TRUE(testkit::wait_until([&] { return collector.saw(root + "/d7/e/deep.txt", fse::kItemCreated); }));
    stream.stop();
}

}  // namespace
