#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "base/local_file_monitor/local_file_scanner.h"
#include "base/messageloop/message_loop_manager.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace fs = std::filesystem;
using boost::property_tree::ptree;

namespace {

struct Facts {
    long long size;
    long long mtime;
};

Facts facts_of(const std::string& path) {
    struct stat st;
    ::stat(path.c_str(), &st);
    return {static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec)};
}

ptree known(const std::string& path, const std::string& size, const std::string& mtime) {
    ptree record;
    record.put("localPath", path);
    if (!size.empty()) {
        record.put("size", size);
    }
    if (!mtime.empty()) {
        record.put("mtime", mtime);
    }
    return record;
}

class ScannerFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(base::messageloop::initialize()); }
    void TearDown() override { base::messageloop::uninitialize(); }

    base::LocalFileScanCallback callback() {
        return [this](std::vector<ptree> changed) {
            std::lock_guard<std::mutex> lock(mutex);
            results.push_back(std::move(changed));
            return 0;
        };
    }
    std::size_t result_count() {
        std::lock_guard<std::mutex> lock(mutex);
        return results.size();
    }
    // Runs a job on the worker loop and waits for it, so every earlier job has run.
    void drain_worker() {
        std::atomic<bool> ran{false};
        base::messageloop::post_worker_task([&ran] { ran = true; });
        ASSERT_TRUE(testkit::wait_until([&] { return ran.load(); }));
    }

    testkit::Sandbox box{"scanner"};
    boost::shared_ptr<base::LocalFileScanner> scanner = boost::make_shared<base::LocalFileScanner>();
    std::mutex mutex;
    std::vector<std::vector<ptree>> results;
};

// Each row describes one known file; the scan reports it or not.
struct ScanCase {
    const char* name;
    // Makes the file (or not) and returns its known record.
    std::function<ptree(const testkit::Sandbox&)> make;
    bool reported;
};

class ScanRows : public ScannerFixture, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanRows, ReportsOnlyFilesWhoseFactsMoved) {
    const ScanCase& row = GetParam();
    box.write("anchor", "unchanged");
    const Facts anchor = facts_of(box.file("anchor"));
    const ptree item = row.make(box);
    std::vector<ptree> items{
        known(box.file("anchor"), std::to_string(anchor.size), std::to_string(anchor.mtime)), item};
    ASSERT_EQ(0, scanner->start(items, callback()));
    ASSERT_TRUE(testkit::wait_until([&] { return result_count() == 1; }));
    EXPECT_FALSE(scanner->is_running());
    const std::vector<ptree> changed = results[0];
    ASSERT_EQ(row.reported ? 1u : 0u, changed.size());
    if (row.reported) {
        const std::string path = item.get<std::string>("localPath");
        const Facts now = facts_of(path);
        std::vector<std::string> keys;
        for (const auto& entry : changed[0]) {
            keys.push_back(entry.first);
        }
        EXPECT_EQ((std::vector<std::string>{"local_path", "mtime", "size"}), keys);
        EXPECT_EQ(path, changed[0].get<std::string>("local_path"));
        EXPECT_EQ(now.size, changed[0].get<long long>("size"));
        EXPECT_EQ(now.mtime, changed[0].get<long long>("mtime"));
    }
}

ptree existing(const testkit::Sandbox& box, long long size_delta, long long mtime_delta) {
    const std::string path = box.write("file.txt", "0123456789");
    const Facts facts = facts_of(path);
    return known(path, std::to_string(facts.size + size_delta), std::to_string(facts.mtime + mtime_delta));
}

INSTANTIATE_TEST_SUITE_P(
    Scanner, ScanRows,
    ::testing::Values(
        ScanCase{"MatchingFileIsNotReported", [](auto& b) { return existing(b, 0, 0); }, false},
        ScanCase{"OneSecondOfTimeIsAChange", [](auto& b) { return existing(b, 0, -1); }, true},
        ScanCase{"SizeAloneIsAChange", [](auto& b) { return existing(b, 3, 0); }, true},
        ScanCase{"DeletedFileIsNotReported",
                 [](auto& b) {
                     ptree item = existing(b, 1, 1);
                     fs::remove(b.file("file.txt"));
                     return item;
                 },
                 false},
        ScanCase{"FolderIsNotReported",
                 [](auto& b) {
                     fs::create_directory(b.file("folder"));
                     return known(b.file("folder"), "1", "1");
                 },
                 false},
        ScanCase{"MissingRecordedTimeCountsAsUnchanged",
                 [](auto& b) {
                     ptree item = existing(b, 5, 0);
                     item.erase("mtime");
                     return item;
                 },
                 false},
        ScanCase{"NonNumericSizeCountsAsUnchanged",
                 [](auto& b) {
                     ptree item = existing(b, 0, 7);
                     item.put("size", "ten");
                     return item;
                 },
                 false}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

TEST_F(ScannerFixture, OneScanAtATimeAlsoFromTheCallback) {
    const std::string path = box.write("a", "x");
    const std::vector<ptree> items{known(path, "0", "0")};
    std::atomic<int> inner{-1};
    ASSERT_EQ(0, scanner->start(items, [&](std::vector<ptree> changed) {
        inner = scanner->start(items, callback());
        return callback()(changed);
    }));
    ASSERT_TRUE(testkit::wait_until([&] { return result_count() == 1; }));
    EXPECT_EQ(2, inner.load());
    ASSERT_TRUE(testkit::wait_until([&] { return !scanner->is_running(); }));
    ASSERT_EQ(0, scanner->start(items, callback()));  // accepted again once the pass ended
    ASSERT_TRUE(testkit::wait_until([&] { return result_count() == 2; }));
    EXPECT_EQ(1u, results[1].size());
}

TEST_F(ScannerFixture, BusyScannerAnswersTwoAndStopSuppressesThePass) {
    const std::vector<ptree> items{known(box.write("a", "x"), "0", "0")};
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    base::messageloop::post_worker_task([&gate] { std::lock_guard<std::mutex> wait(gate); });
    ASSERT_EQ(0, scanner->start(items, callback()));
    EXPECT_EQ(2, scanner->start(items, callback()));
    EXPECT_EQ(0, scanner->stop());
    held.unlock();
    drain_worker();
    EXPECT_EQ(0u, result_count());
    EXPECT_FALSE(scanner->is_running());
}

TEST_F(ScannerFixture, RecordWithoutPathEndsThePassWithoutCallback) {
    const std::vector<ptree> items{known(box.write("a", "x"), "0", "0"), ptree()};
    ASSERT_EQ(0, scanner->start(items, callback()));
    ASSERT_TRUE(testkit::wait_until([&] { return !scanner->is_running(); }));
    drain_worker();
    EXPECT_EQ(0u, result_count());
    EXPECT_EQ(7, scanner->start({}, callback()));
}

// Files come in runs of one folder, alone, through a linked folder, missing, or as a folder;
// the changed ones are reported in input order whatever way each was read.
TEST_F(ScannerFixture, RunsOfOneFolderAndLoneFilesReportInInputOrder) {
    fs::create_directories(box.file("a"));
    fs::create_directories(box.file("b"));
    fs::create_directory_symlink(box.file("a"), box.file("link"));
    std::vector<ptree> items;
    std::vector<std::string> expected;
    auto add = [&](const std::string& relative, bool changed) {
        const std::string path = box.file(relative);
        if (!fs::exists(path)) {
            box.write(relative, "data");
        }
        const Facts facts = facts_of(path);
        items.push_back(known(path, std::to_string(facts.size + (changed ? 1 : 0)), std::to_string(facts.mtime)));
        if (changed) {
            expected.push_back(path);
        }
    };
    add("a/1", true);
    add("a/2", false);
    add("b/lone", true);
    add("a/3", true);
    add("link/1", true);
    add("link/2", false);
    add("b/x", false);
    add("b/y", true);
    items.push_back(known(box.file("b/gone"), "1", "1"));
    items.push_back(known(box.file("a"), "1", "1"));
    add("top", true);
    ASSERT_EQ(0, scanner->start(items, callback()));
    ASSERT_TRUE(testkit::wait_until([&] { return result_count() == 1; }));
    std::vector<std::string> reported;
    for (const ptree& record : results[0]) {
        reported.push_back(record.get<std::string>("local_path"));
    }
    EXPECT_EQ(expected, reported);
}

TEST(ScannerWithoutLoops, RefusesInsteadOfStayingBusy) {
    auto scanner = boost::make_shared<base::LocalFileScanner>();
    ptree item;
    item.put("localPath", "/nonexistent");
    EXPECT_EQ(5, scanner->start({item}, [](std::vector<ptree>) { return 0; }));
    EXPECT_FALSE(scanner->is_running());
}

}  // namespace
