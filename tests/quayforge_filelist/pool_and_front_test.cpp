// The connection pool (first in first out, close stopping a query in flight) and the
// list-database front (jobs, codes, validity on the replaceable clock).
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <future>
#include <thread>

#include <boost/make_shared.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/timer/clock.h"
#include "base/timer/manual_clock.h"
#include "tests/quayforge_filelist/sqlite_program.h"
#include "tests/quayforge_filelist/test_cache_stores.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace filelist_test {
namespace {

using filelist::FileItems;

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        pool = boost::make_shared<TestPool>(CacheFamily::personal);
        ASSERT_EQ(pool->initialize(box.file("filecache.db"), 2), 0);
    }
    testkit::Sandbox box{"filelistpool"};
    boost::shared_ptr<TestPool> pool;
};

TEST_F(PoolTest, IdleConnectionsComeBackFirstInFirstOut) {
    auto first = pool->fetch_databaseptr();
    auto second = pool->fetch_databaseptr();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    pool->putback_databaseptr(first);
    pool->putback_databaseptr(second);
    pool->putback_databaseptr(nullptr);
    EXPECT_EQ(pool->fetch_databaseptr(), first);
    EXPECT_EQ(pool->fetch_databaseptr(), second);
}

TEST_F(PoolTest, CodesOfThePooledOperations) {
    FileItems items;
    int total = -1;
    EXPECT_EQ(pool->add_file_items({}), 7);
    EXPECT_EQ(pool->remove_file_items({}), 7);
    boost::property_tree::ptree empty;
    boost::property_tree::ptree result;
    EXPECT_EQ(pool->query_file_exist(empty, result), 7);
    EXPECT_EQ(pool->add_file_items({make_item("/a/x", false, 1, 1, 5), make_item("/a/y", false, 2, 2, 9)}), 0);
    EXPECT_EQ(pool->select_file_items("/a", 0, 10, static_cast<FileListSortType>(4), false, items, total), 0);
    EXPECT_TRUE(items.empty()) << "an unknown order selects nothing";
    EXPECT_EQ(pool->select_file_items("/a", 0, 10, kSortByType, false, items, total), 0);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].get<std::string>("server_path"), "/a/y") << "order by type reads by time, descending";
    filelist::FileListDatabasePool base_pool;
    EXPECT_EQ(base_pool.initialize("x", 2), 8);
    int count = 42;
    EXPECT_EQ(base_pool.get_cache_file_total_count(count), 0);
    EXPECT_EQ(count, 42);
    EXPECT_EQ(base_pool.update_file_usage_tag({}), 1);
    EXPECT_EQ(base_pool.select_file_items("/a", 0, 10, kSortByName, false, items, total), 3) << "closed pool";
    pool->close();
    EXPECT_FALSE(pool->fetch_databaseptr());
    EXPECT_EQ(pool->add_file_items({make_item("/b", false, 3)}), 3);
}

// A folder query that fails is a failure, not an empty folder, so the listing asks the server.
TEST_F(PoolTest, FailedFolderQueryAnswersThree) {
    FileItems items;
    int total = 0;
    ASSERT_EQ(pool->select_file_items("/a", 0, 10, kSortByName, false, items, total), 0);
    run_sqlite3(box.file("filecache.db"), "ALTER TABLE file_meta RENAME TO moved;");
    EXPECT_EQ(pool->select_file_items("/a", 0, 10, kSortByName, false, items, total), 3);
}

TEST_F(PoolTest, CloseInterruptsAQueryOnAnotherThreadAndDropsItsConnection) {
    std::promise<int> result;
    std::atomic<bool> fetched{false};
    std::thread worker([&] {
        auto database = pool->fetch_databaseptr();
        fetched = true;
        const int code = sqlite3_exec(database->native_connection(),
                                      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                      "SELECT count(*) FROM c",
                                      nullptr, nullptr, nullptr);
        pool->putback_databaseptr(database);
        result.set_value(code);
    });
    ASSERT_TRUE(testkit::wait_until([&] { return fetched.load(); }));
    pool->close();
    auto answer = result.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(answer.get(), SQLITE_INTERRUPT);
    worker.join();
    EXPECT_EQ(pool->idle_count(), 0u);
    EXPECT_FALSE(pool->fetch_databaseptr());
}

class FrontTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<base::timer::ManualClock>();
        base::timer::set_clock(clock);
        ASSERT_TRUE(base::messageloop::initialize());
        cache = boost::make_shared<TestCache>(CacheFamily::personal);
    }
    void TearDown() override {
        cache.reset();
        base::messageloop::uninitialize();
        base::timer::set_clock(nullptr);
    }
    // Runs a page query through the front and waits for its function.
    int page(const std::string& path, FileItems* out = nullptr) {
        std::promise<int> done;
        cache->select_file_items(7, path, 0, 100, kSortByName, false,
                                 [&](long long, BrowserCode code, int, int, FileListSortType, bool, FileItems items,
                                     int) {
                                     if (out) *out = items;
                                     done.set_value(code);
                                     return 0;
                                 });
        return done.get_future().get();
    }
    testkit::Sandbox box{"filelistfront"};
    std::shared_ptr<base::timer::ManualClock> clock;
    boost::shared_ptr<TestCache> cache;
};

TEST_F(FrontTest, JobsAnswerThreeWithoutAPoolAndThePoolsCodesWithOne) {
    EXPECT_EQ(cache->initialize(nullptr), 7);
    EXPECT_EQ(page("/"), 3);
    ASSERT_EQ(cache->initialize(box.file("filecache.db").c_str()), 0);
    // An empty function: the write still happens.
    cache->add_file_items(1, {make_item("/d/a", false, 5)}, filelist::FileListCache::ResultFn());
    FileItems items;
    EXPECT_EQ(page("/d", &items), 0);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].get<std::string>("fs_id"), "5");
    for (const BrowserCode code :
         {cache->add_file_content_items(1, {}, filelist::FileListCache::ResultFn()),
          cache->delete_file_content_items(1, {}, filelist::FileListCache::ResultFn()),
          cache->clear_all_file_content_items(1, filelist::FileListCache::ResultFn()),
          cache->limit_file_content_items_count(1, filelist::FileListCache::ResultFn()),
          cache->ocr_search_cache_items(1, "x", 0, 1, filelist::FileListCache::ItemsFn())}) {
        EXPECT_EQ(code, 8);
    }
    cache->close();
    EXPECT_EQ(page("/d"), 3);
}

TEST_F(FrontTest, ValidityAndPreRefreshFollowTheTickClock) {
    const int space = kFileSpacePersonal;
    EXPECT_FALSE(cache->is_cache_valid(space));
    EXPECT_TRUE(cache->need_pre_refresh(space)) << "a space never synchronised is due at once";
    cache->cache_synchronized(space);
    EXPECT_TRUE(cache->is_cache_valid(space));
    EXPECT_FALSE(cache->need_pre_refresh(space));
    clock->advance(360000);
    EXPECT_FALSE(cache->need_pre_refresh(space)) << "the drawn offset is above 60 % of the period";
    clock->advance(180002);
    EXPECT_TRUE(cache->need_pre_refresh(space)) << "and at most 90 % + 1 ms";
    clock->advance(600000 - 540002 - 1);
    EXPECT_TRUE(cache->is_cache_valid(space));
    clock->advance(1);
    EXPECT_FALSE(cache->is_cache_valid(space)) << "valid strictly before t + 10 min";
    cache->cache_synchronized(space);
    EXPECT_TRUE(cache->is_cache_valid(space));
    cache->clear(1, space, filelist::FileListCache::ResultFn());
    EXPECT_FALSE(cache->is_cache_valid(space)) << "a clear invalidates at once, before its job runs";
    EXPECT_EQ(cache->invalid_cache(99), 0);
}

TEST_F(FrontTest, ValidityMapTakesWritersOnSeveralThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 2000; ++i) {
                cache->cache_synchronized(i % 16);
                cache->invalid_cache((i + t) % 16);
                cache->is_cache_valid(i % 16);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    cache->cache_synchronized(3);
    EXPECT_TRUE(cache->is_cache_valid(3));
}

}  // namespace
}  // namespace filelist_test
