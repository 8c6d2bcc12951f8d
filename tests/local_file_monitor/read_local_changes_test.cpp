#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "base/local_file_monitor/read_local_changes.h"
#include "platform/fsevents/fake_event_stream.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace fse = platform::fsevents;
namespace fs = std::filesystem;
using boost::property_tree::ptree;

namespace {

// One expected record: path below the sandbox, action, from_renamed, whether size and
// mtime are written.
struct Expected {
    std::string path;
    int action;
    bool from_renamed;
    bool has_stat;
};

struct FlagCase {
    const char* name;
    std::uint32_t flags;
    bool exists;  // the event's path exists when the delivery is read
    bool is_dir;
    std::vector<Expected> records;
};

class CombinedFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(CombinedFlags, YieldTheRecordsOfTheFlagTable) {
    const FlagCase& row = GetParam();
    testkit::Sandbox box("reader");
    const std::string path = box.file("item");
    if (row.exists) {
        if (row.is_dir) {
            fs::create_directory(path);
        } else {
            box.write("item", "12345");
        }
    }
    const std::uint32_t kind = row.is_dir ? fse::kItemIsDir : fse::kItemIsFile;
    const auto batch = base::ReadLocalChanges::make_batch({{path, row.flags | kind, 1}});
    const ptree& items = batch->get_child("file_items");
    ASSERT_EQ(row.records.size(), items.size());
    auto it = items.begin();
    for (const Expected& expected : row.records) {
        const ptree& record = (it++)->second;
        EXPECT_EQ(path, record.get<std::string>("local_path"));
        EXPECT_EQ("", record.get<std::string>("local_path_new"));
        EXPECT_EQ(row.is_dir ? "true" : "false", record.get<std::string>("is_dir"));
        EXPECT_EQ(expected.action, record.get<int>("action"));
        EXPECT_EQ(expected.from_renamed ? "true" : "false", record.get<std::string>("from_renamed"));
        EXPECT_EQ(expected.has_stat, record.count("size") == 1);
        EXPECT_EQ(expected.has_stat, record.count("mtime") == 1);
        if (expected.has_stat && row.exists && !row.is_dir) {
            struct stat st;
            ASSERT_EQ(0, ::stat(path.c_str(), &st));
            EXPECT_EQ(5, record.get<long long>("size"));
            EXPECT_EQ(st.st_mtim.tv_sec, record.get<long long>("mtime"));
        }
        if (expected.has_stat && !row.exists) {
            EXPECT_EQ(0, record.get<long long>("size"));
            EXPECT_EQ(0, record.get<long long>("mtime"));
        }
    }
}

constexpr std::uint32_t kCreated = fse::kItemCreated;
constexpr std::uint32_t kRemoved = fse::kItemRemoved;
constexpr std::uint32_t kRenamed = fse::kItemRenamed;
constexpr std::uint32_t kModified = fse::kItemModified;

INSTANTIATE_TEST_SUITE_P(
    Reader, CombinedFlags,
    ::testing::Values(
        FlagCase{"MetadataOnlyYieldsNothing", fse::kItemInodeMetaMod, true, false, {}},
        FlagCase{"CreatedAlone", kCreated, true, false, {{"item", 1, false, true}}},
        FlagCase{"ModifiedAlone", kModified, true, false, {{"item", 3, false, true}}},
        FlagCase{"ModifiedOnMissingPathStatsZero", kModified, false, false, {{"item", 3, false, true}}},
        FlagCase{"RemovedAlone", kRemoved, false, false, {{"item", 2, false, false}}},
        FlagCase{"CreatedRemovedOnMissingPathIsRemove", kCreated | kRemoved, false, false,
                 {{"item", 2, false, false}}},
        FlagCase{"CreatedRemovedOnExistingPathIsAdd", kCreated | kRemoved, true, false,
                 {{"item", 1, false, true}}},
        FlagCase{"RenamedOnExistingPathIsAdd", kRenamed, true, false, {{"item", 1, true, true}}},
        FlagCase{"RenamedOnMissingPathIsRemove", kRenamed, false, false, {{"item", 2, true, false}}},
        FlagCase{"RenamedSwallowsCreatedAndRemoved", kRenamed | kCreated | kRemoved, true, false,
                 {{"item", 1, true, true}}},
        FlagCase{"RemovedAndModifiedIsOnlyRemove", kRemoved | kModified, false, false,
                 {{"item", 2, false, false}}},
        FlagCase{"CreatedAndModifiedIsAddThenModify", kCreated | kModified, true, false,
                 {{"item", 1, false, true}, {"item", 3, false, true}}},
        FlagCase{"RenamedAndModifiedOnExistingPath", kRenamed | kModified, true, false,
                 {{"item", 1, true, true}, {"item", 3, false, true}}},
        FlagCase{"RenamedAwayWithModifyIsOnlyRemove", kRenamed | kModified, false, false,
                 {{"item", 2, true, false}}},
        FlagCase{"FolderCarriesIsDir", kCreated, true, true, {{"item", 1, false, true}}}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

TEST(ReadLocalChangesBatch, LostChangesBecomeAMustRescanRecordOfTheFolder) {
    testkit::Sandbox box("reader");
    const auto batch = base::ReadLocalChanges::make_batch(
        {{box.path(), fse::kMustScanSubDirs | fse::kKernelDropped | fse::kItemIsDir, 7},
         {box.file("x"), fse::kItemRemoved | fse::kItemIsFile, 8}});
    const ptree& items = batch->get_child("file_items");
    ASSERT_EQ(2u, items.size());
    const ptree& rescan = items.front().second;
    EXPECT_EQ(box.path(), rescan.get<std::string>("local_path"));
    EXPECT_EQ(3, rescan.get<int>("action"));
    EXPECT_EQ("true", rescan.get<std::string>("is_dir"));
    EXPECT_EQ("true", rescan.get<std::string>("must_rescan"));
    EXPECT_EQ(2, items.back().second.get<int>("action"));
    EXPECT_EQ(0u, items.back().second.count("must_rescan"));
}

TEST(ReadLocalChangesBatch, RecordKeysInTheirOrder) {
    testkit::Sandbox box("reader");
    box.write("f", "x");
    const auto batch = base::ReadLocalChanges::make_batch({{box.file("f"), fse::kItemCreated | fse::kItemIsFile, 1}});
    std::vector<std::string> keys;
    for (const auto& entry : batch->get_child("file_items").front().second) {
        keys.push_back(entry.first);
    }
    EXPECT_EQ((std::vector<std::string>{"local_path", "local_path_new", "is_dir", "action", "from_renamed", "size",
                                        "mtime"}),
              keys);
}

class ReaderLifecycle : public ::testing::Test {
protected:
    base::LocalChangesCallback callback() {
        return [this](boost::shared_ptr<ptree> batch) {
            std::lock_guard<std::mutex> lock(mutex);
            batches.push_back(batch);
            return 0;
        };
    }
    std::size_t batch_count() {
        std::lock_guard<std::mutex> lock(mutex);
        return batches.size();
    }
    // The factory hands out the fake and keeps a pointer for the test to drive.
    platform::fsevents::EventStreamFactory factory() {
        return [this] {
            auto stream = std::make_unique<fse::FakeEventStream>();
            if (fail_with != 0) {
                stream->fail_next_start(fail_with);
            }
            fake = stream.get();
            return stream;
        };
    }
    testkit::Sandbox box{"reader"};
    std::mutex mutex;
    std::vector<boost::shared_ptr<ptree>> batches;
    fse::FakeEventStream* fake = nullptr;
    int fail_with = 0;
};

TEST_F(ReaderLifecycle, StartStopAndErrors) {
    base::ReadLocalChanges reader(factory());
    EXPECT_EQ(0, reader.stop());  // never started
    EXPECT_EQ(7, reader.start("", callback()));
    EXPECT_EQ(7, reader.start(box.path(), base::LocalChangesCallback()));
    ASSERT_EQ(0, reader.start(box.path(), callback()));
    ASSERT_NE(nullptr, fake);
    EXPECT_EQ(box.path(), fake->root());
    EXPECT_DOUBLE_EQ(static_cast<double>(0.01f), fake->latency());
    fse::FakeEventStream* first = fake;
    EXPECT_EQ(2, reader.start(box.path(), callback()));  // the running stream stays
    EXPECT_EQ(first, fake);
    EXPECT_TRUE(first->deliver({{box.file("gone"), fse::kItemInodeMetaMod, 1}}));
    ASSERT_EQ(1u, batch_count());
    EXPECT_EQ(0u, batches[0]->get_child("file_items").size());  // delivered even when empty
    EXPECT_EQ(0, reader.stop());
    ASSERT_EQ(0, reader.start(box.path(), callback()));  // restart makes a new stream
    EXPECT_NE(nullptr, fake);
    EXPECT_EQ(0, reader.stop());
}

TEST_F(ReaderLifecycle, StreamThatCannotStartIsAFailure) {
    fail_with = ENOENT;
    base::ReadLocalChanges reader(factory());
    EXPECT_EQ(1, reader.start(box.path(), callback()));
    fail_with = EAGAIN;
    base::ReadLocalChanges no_thread(factory());
    EXPECT_EQ(6, no_thread.start(box.path(), callback()));
    base::ReadLocalChanges real;
    EXPECT_EQ(1, real.start(box.file("missing"), callback()));
}

TEST_F(ReaderLifecycle, RealTreeRenameGivesRemoveAndAddFromRenamed) {
    box.write("sub/a.txt", "hello");
    base::ReadLocalChanges reader;
    ASSERT_EQ(0, reader.start(box.path(), callback()));
    fs::rename(box.file("sub/a.txt"), box.file("sub/b.txt"));
    auto find = [&](const std::string& path, int action) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& batch : batches) {
            for (const auto& item : batch->get_child("file_items")) {
                if (item.second.get<std::string>("local_path") == path && item.second.get<int>("action") == action) {
                    return item.second;
                }
            }
        }
        return ptree();
    };
    ASSERT_TRUE(testkit::wait_until([&] { return !find(box.file("sub/b.txt"), 1).empty(); }));
    ASSERT_TRUE(testkit::wait_until([&] { return !find(box.file("sub/a.txt"), 2).empty(); }));
    reader.stop();
    const ptree added = find(box.file("sub/b.txt"), 1);
    EXPECT_EQ("true", added.get<std::string>("from_renamed"));
    EXPECT_EQ(5, added.get<int>("size"));
    EXPECT_EQ("true", find(box.file("sub/a.txt"), 2).get<std::string>("from_renamed"));
}

}  // namespace
