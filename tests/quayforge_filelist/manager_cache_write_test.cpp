// A file's meta written with its missing folders, duplicates found in subtrees of the cache,
// and items removed from the cache with their subtrees.
#include <gtest/gtest.h>

#include <future>

#include "base/messageloop/message_loop_manager.h"
#include "tests/quayforge_filelist/manager_fixture.h"
#include "tests/quayforge_filelist/sqlite_program.h"
#include "tools/testkit/wait_until.h"

namespace filelist_test {
namespace {

using filelist::FileItem;
using filelist::FileItems;

const std::string kM1(32, '1');
const std::string kM2(32, '2');
const std::string kM3(32, '3');

class CacheWriteTest : public ManagerFixture {
protected:
    std::string rows(const std::string& columns = "parent_path || server_filename") {
        return run_sqlite3(box.file("filecache.db"), "SELECT " + columns + " FROM file_meta ORDER BY id;");
    }
    static void drain_worker_loop() {
        std::promise<void> ran;
        base::messageloop::post_worker_task([&ran] { ran.set_value(); });
        ran.get_future().wait();
    }
    static void drain_list_database_loop() {
        std::promise<void> ran;
        base::messageloop::post_list_database_task([&ran] { ran.set_value(); });
        ran.get_future().wait();
    }
};

TEST_F(CacheWriteTest, AFilesMetaBringsItsMissingFoldersDeepestFirst) {
    const std::string now = std::to_string(clock->wall_ms() / 1000);
    const struct {
        const char* rule;
        std::vector<std::string> cached;
        const char* path;
        std::string rows;
    } cases[] = {
        {"a file under the root has no folders to add", {}, "/photo.jpg", "/photo.jpg\n"},
        {"only the folder the cache lacks is added", {"/a"}, "/a/b/c.txt", "/a\n/a/b/c.txt\n/a/b\n"},
        {"every missing folder, from the parent up", {}, "/a/b/c.txt", "/a/b/c.txt\n/a/b\n/a\n"},
        {"a held file is replaced, not doubled", {"/a", "/a/b", "/a/b/c.txt"}, "/a/b/c.txt", "/a\n/a/b\n/a/b/c.txt\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        run_sqlite3(box.file("filecache.db"), "DELETE FROM file_meta;");
        FileItems cached;
        for (const std::string& path : c.cached) cached.push_back(make_item(path, path != "/a/b/c.txt", 7));
        if (!cached.empty()) fill(cached);
        const int adds = manager->cache_adds;
        EXPECT_EQ(manager->add_file_meta(make_item(c.path, false, 42, 9, 1700000000, kM1, 4)), 0);
        ASSERT_TRUE(testkit::wait_until([&] { return manager->cache_adds > adds; }));
        EXPECT_EQ(manager->last_add_error, 0);
        EXPECT_EQ(rows(), c.rows);
    }
    // The folder row as the cache holds it.
    EXPECT_EQ(run_sqlite3(box.file("filecache.db"),
                          "SELECT isdir, md5, file_size, fid, category, server_mtime, local_mtime FROM file_meta "
                          "WHERE parent_path = '/a/' AND server_filename = 'b';"),
              "1||0|7|0|0|0\n")
        << "held folders are left as they were";
    run_sqlite3(box.file("filecache.db"), "DELETE FROM file_meta;");
    const int adds = manager->cache_adds;
    EXPECT_EQ(manager->add_file_meta(make_item("/x/y.txt", false, 42, 9, 1700000000, kM1, 4)), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return manager->cache_adds > adds; }));
    EXPECT_EQ(run_sqlite3(box.file("filecache.db"),
                          "SELECT isdir, md5, file_size, fid, category, server_mtime, local_mtime FROM file_meta "
                          "WHERE parent_path = '/' AND server_filename = 'x';"),
              "1||0|0|0|" + now + "|" + now + "\n");
}

TEST_F(CacheWriteTest, AFailedExistenceQueryInvalidatesAndArmsTheDelayedDiff) {
    manager->mark_synchronized(kFileSpacePersonal);
    // A first write waits for the pool, which opens on the list-database loop.
    fill({make_item("/z", true, 1)});
    manager->test_cache()->test_pool()->close();
    const int adds = manager->cache_adds;
    const int diffs = manager->diff_requests;
    EXPECT_EQ(manager->add_file_meta(make_item("/a/b/c.txt", false, 42)), 0);
    EXPECT_FALSE(manager->is_cache_valid(kFileSpacePersonal));
    // The item is still handed to the cache (whose closed pool answers 3).
    ASSERT_TRUE(testkit::wait_until([&] { return manager->cache_adds > adds; }));
    EXPECT_EQ(manager->last_add_error, 3);
    ASSERT_TRUE(testkit::wait_until([&] { return clock->pending_timers() >= 1; }));
    clock->advance(599999);
    drain_worker_loop();
    EXPECT_EQ(manager->diff_requests, diffs);
    clock->advance(1);
    EXPECT_TRUE(testkit::wait_until([&] { return manager->diff_requests == diffs + 1; }));
    // A second failure restarts the wait from its own moment.
    EXPECT_EQ(manager->add_file_meta(make_item("/a/b/d.txt", false, 43)), 0);
    clock->advance(300000);
    EXPECT_EQ(manager->add_file_meta(make_item("/a/b/e.txt", false, 44)), 0);
    clock->advance(300000);
    drain_worker_loop();
    EXPECT_EQ(manager->diff_requests, diffs + 1);
    clock->advance(300000);
    EXPECT_TRUE(testkit::wait_until([&] { return manager->diff_requests == diffs + 2; }));
}

TEST_F(CacheWriteTest, AMetaWithoutPathOrWithoutCacheWritesNothing) {
    manager->mark_synchronized(kFileSpacePersonal);
    FileItem item = make_item("/a/b.txt", false, 1);
    item.erase("server_path");
    EXPECT_EQ(manager->add_file_meta(item), 2);
    drain_list_database_loop();
    EXPECT_EQ(manager->cache_adds, 0);
    EXPECT_TRUE(manager->is_cache_valid(kFileSpacePersonal)) << "nothing invalidated";
    EXPECT_EQ(clock->pending_timers(), 0u);
    manager->clear_internal_state();
    EXPECT_EQ(manager->add_file_meta(make_item("/a/b.txt", false, 1)), 5);
    EXPECT_EQ(manager->update_file_usage_tag({make_item("/a/b.txt", false, 1)}), 1) << "the base tags nothing";
}

class DuplicateTest : public CacheWriteTest {
protected:
    void SetUp() override {
        CacheWriteTest::SetUp();
        fill({make_item("/a_b", true, 1), make_item("/a_b/x1", false, 2, 10, 0, kM1),
              make_item("/a_b/sub", true, 3), make_item("/a_b/sub/x2", false, 4, 10, 0, kM1),
              make_item("/a_b/y", false, 5, 20, 0, kM2), make_item("/axb/z", false, 6, 10, 0, kM1),
              make_item("/axb/y2", false, 7, 20, 0, kM2), make_item("/a_b/f3", false, 8, 5, 0, kM3),
              make_item("/a_b/deep/er/f4", false, 9, 5, 0, kM3), make_item("/a_bc/w", false, 10, 5, 0, kM3)});
        manager->mark_synchronized(kFileSpacePersonal);
    }
    template <typename Result, typename Query>
    Result ask(Query query, BrowserCode expected = 0) {
        std::promise<Result> answer;
        long long cookie = 0;
        const BrowserCode code = query(&cookie, [&](long long id, BrowserCode error, Result result) {
            EXPECT_EQ(id, cookie);
            EXPECT_EQ(error, 0);
            answer.set_value(std::move(result));
            return 0;
        });
        EXPECT_EQ(code, expected);
        if (code != 0) return Result();
        return answer.get_future().get();
    }
    FileItems page(const std::string& folder, std::uint32_t start, std::uint32_t count) {
        return ask<FileItems>([&](long long* cookie, filelist::DuplicateItemsFunction fn) {
            return manager->select_file_duplicate(cookie, folder, start, count, false, fn);
        });
    }
    int count(const std::string& folder) {
        return ask<int>([&](long long* cookie, filelist::DuplicateCountFunction fn) {
            return manager->select_file_duplicate_count(cookie, folder, false, fn);
        });
    }
    static std::vector<std::string> names(const FileItems& items) {
        std::vector<std::string> out;
        for (const FileItem& item : items) out.push_back(item.get("server_path", "") + " " + item.get("md5", "").substr(0, 1));
        return out;
    }
};

TEST_F(DuplicateTest, DuplicatesAreCountedWithinTheFoldersSubtreeOnly) {
    // "/axb" and "/a_bc" lie beside "/a_b": their equal digests neither join nor count.
    const FileItems all = page("/a_b/", 0, 100);
    ASSERT_EQ(all.size(), 4u) << ::testing::PrintToString(names(all));
    std::vector<std::string> digests;
    for (const FileItem& item : all) digests.push_back(item.get("md5", ""));
    EXPECT_EQ(digests, (std::vector<std::string>{kM3, kM3, kM1, kM1})) << "equal digests stand together";
    EXPECT_EQ(names(page("/a_b/", 1, 2)), (std::vector<std::string>{names(all)[1], names(all)[2]}));
    EXPECT_EQ(names(page("/a_b", 0, 100)), names(all));
    EXPECT_EQ(count("/a_b/"), 4);
    EXPECT_EQ(count("/axb"), 0);
    EXPECT_EQ(count("/"), 8);
    // The size counts every duplicated file of the cache: 3 × 10 + 2 × 20 + 3 × 5.
    EXPECT_EQ(ask<std::int64_t>([&](long long* cookie, filelist::DuplicateSizeFunction fn) {
                  return manager->select_file_duplicate_size(cookie, false, fn);
              }),
              85);
}

TEST_F(DuplicateTest, RefusalsAndTheValidityCheck) {
    long long cookie = -3;
    const auto items = [](long long, BrowserCode, FileItems) { return 0; };
    const auto counted = [](long long, BrowserCode, int) { return 0; };
    const auto sized = [](long long, BrowserCode, std::int64_t) { return 0; };
    EXPECT_EQ(manager->select_file_duplicate(nullptr, "/a_b", 0, 1, false, items), 7);
    EXPECT_EQ(manager->select_file_duplicate(&cookie, "", 0, 1, false, items), 7);
    EXPECT_EQ(manager->select_file_duplicate(&cookie, "/a_b", 0, 1, false, filelist::DuplicateItemsFunction()), 7);
    EXPECT_EQ(manager->select_file_duplicate_count(&cookie, "", false, counted), 7);
    EXPECT_EQ(manager->select_file_duplicate_size(nullptr, false, sized), 7);
    manager->file_list_cache()->invalid_cache(kFileSpacePersonal);
    EXPECT_EQ(manager->select_file_duplicate(&cookie, "/a_b", 0, 1, false, items), 2);
    EXPECT_EQ(manager->select_file_duplicate_count(&cookie, "/a_b", false, counted), 2);
    EXPECT_EQ(manager->select_file_duplicate_size(&cookie, false, sized), 2);
    EXPECT_EQ(cookie, -3) << "no cookie is taken while the cache is not valid";
    // The cleanup's size query skips the check, so it answers before the first diff.
    EXPECT_EQ(ask<std::int64_t>([&](long long* id, filelist::DuplicateSizeFunction fn) {
                  return manager->select_file_duplicate_size(id, true, fn);
              }),
              85);
    manager->clear_internal_state();
    EXPECT_EQ(manager->select_file_duplicate_size(&cookie, true, sized), 5);
    EXPECT_EQ(manager->select_file_duplicate(&cookie, "/a_b", 0, 1, true, items), 5);
}

TEST_F(DuplicateTest, DeletingCachedItemsTakesTheirSubtreesAndInvalidates) {
    long long cookie = -3;
    EXPECT_EQ(manager->delete_cache_files(&cookie, {}, [](int, long long) {}), 7);
    EXPECT_EQ(cookie, -3);
    EXPECT_TRUE(manager->is_cache_valid(kFileSpacePersonal)) << "an empty list invalidates nothing";
    EXPECT_EQ(manager->delete_cache_files(nullptr, {make_item("/a_b", true, 1)}, [](int, long long) {}), 7);
    EXPECT_EQ(manager->delete_cache_files(&cookie, {make_item("/a_b", true, 1)}, filelist::RemoveFilesFunction()), 7);

    std::promise<std::pair<int, long long>> done;
    ASSERT_EQ(manager->delete_cache_files(&cookie, {make_item("/a_b", true, 1), make_item("/axb/z", false, 6)},
                                          [&](int error, long long id) { done.set_value({error, id}); }),
              0);
    const auto answer = done.get_future().get();
    EXPECT_EQ(answer.first, 0);
    EXPECT_EQ(answer.second, cookie);
    EXPECT_EQ(rows(), "/axb/y2\n/a_bc/w\n");
    EXPECT_FALSE(manager->is_cache_valid(kFileSpacePersonal));
    EXPECT_EQ(manager->pending_queries(), 0u);
    // A deletion that fails in the database still answers, with the pool's code.
    manager->test_cache()->test_pool()->close();
    std::promise<int> failed;
    ASSERT_EQ(manager->delete_cache_files(&cookie, {make_item("/axb/y2", false, 7)},
                                          [&](int error, long long) { failed.set_value(error); }),
              0);
    EXPECT_EQ(failed.get_future().get(), 3);
    EXPECT_EQ(manager->on_file_cache_delete_return(cookie, 0), 2) << "answered once";
}

}  // namespace
}  // namespace filelist_test
