// The enterprise cache file: creation, migrations, items with permissions, groups, the name
// index fill and the search, checked with the sqlite3 program on the same file.
#include <algorithm>
#include <fstream>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "quayforge/filelist/enterprise/cache/enterprise_file_list_database.h"
#include "quayforge/filelist/enterprise/cache/enterprise_file_list_database_pool.h"
#include "quayforge/filelist/filelist_cache/file_cache_schema.h"
#include "tests/quayforge_filelist/sqlite_program.h"
#include "tools/testkit/sandbox.h"

namespace filelist_test {
namespace {

using filelist::FileItem;
using filelist::FileItems;

// The v8 file as an older client left it at version N: the v8 tables with the indexes and
// triggers of that time.
const char* const kOldTables =
    "CREATE TABLE file_meta(id INTEGER PRIMARY KEY, fid INTEGER, parent_path TEXT, server_filename TEXT, file_size "
    "INTEGER, md5 TEXT, isdir BOOLEAN, category INTEGER, server_mtime INTEGER, local_mtime INTEGER, reserved1 TEXT "
    "DEFAULT '', reserved2 TEXT DEFAULT '', reserved3 TEXT DEFAULT '', reserved4 TEXT DEFAULT '', reserved5 TEXT "
    "DEFAULT '', reserved6 INTEGER DEFAULT 0, reserved7 INTEGER DEFAULT 0, reserved8 INTEGER DEFAULT 0, reserved9 "
    "INTEGER DEFAULT 0);"
    "CREATE UNIQUE INDEX idxserverpath on file_meta(parent_path collate tolmeracumbrelsort, server_filename collate "
    "tolmeracumbrelsort);"
    "CREATE TABLE version (table_name TEXT NOT NULL PRIMARY KEY,version INTEGER );"
    "CREATE TABLE sync_cursor (name TEXT NOT NULL PRIMARY KEY,cursor TEXT, sync_count INTEGER, null_cursor_cycle "
    "INTEGER);"
    "CREATE TABLE group_1st_sync(path TEXT NOT NULL PRIMARY KEY,cursor TEXT DEFAULT 'null',sync_count INTEGER "
    "DEFAULT 50,null_cursor_cycle INTEGER DEFAULT 0,id_role TEXT DEFAULT '');"
    "CREATE VIRTUAL TABLE full_text_search_file_v2 USING fts5(server_filename, parent_path UNINDEXED, "
    "tokenize=\"mars\");"
    "INSERT INTO version values('full_text_search_file_v2',1);"
    "CREATE TRIGGER tr_delete_for_full_text_search_file_v2 AFTER DELETE ON file_meta FOR EACH ROW BEGIN DELETE FROM "
    "full_text_search_file_v2 WHERE server_filename = OLD.server_filename AND parent_path = OLD.parent_path; END;"
    "INSERT INTO sync_cursor values('sync_info','c10',3,50);"
    "INSERT INTO file_meta(fid,parent_path,server_filename,isdir,reserved1) VALUES(7,'/','kept',1,'10');";

class EnterpriseCacheTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (pool) pool->close();
    }
    std::string db_path() const { return box.file("user/ec0.db"); }
    std::string sql(const std::string& script) { return run_sqlite3(db_path(), script); }
    int open() {
        boost::filesystem::create_directories(box.file("user"));
        if (pool) pool->close();
        pool = boost::make_shared<filelist::EnterpriseFileListDatabasePool>();
        return pool->initialize(db_path(), filelist::kEnterpriseFileCacheVersion);
    }
    void make(const std::string& script) {
        boost::filesystem::create_directories(box.file("user"));
        ASSERT_EQ("", sql(script));
    }
    // A database object of the pool for the test's own calls.
    template <typename Call>
    int with_db(Call call) {
        auto database = pool->fetch_databaseptr();
        auto* enterprise = dynamic_cast<filelist::EnterpriseFileListDatabase*>(database.get());
        EXPECT_NE(nullptr, enterprise);
        const int code = enterprise ? call(*enterprise) : -1;
        pool->putback_databaseptr(database);
        return code;
    }

    testkit::Sandbox box{"filelist_enterprise"};
    boost::shared_ptr<filelist::EnterpriseFileListDatabasePool> pool;
};

FileItem item(const std::string& path, bool dir, std::int64_t fid, int category = 1, std::int64_t mtime = 100) {
    FileItem result;
    result.put("server_path", path);
    result.put("md5", dir ? "" : "m" + std::to_string(fid));
    result.put("size", fid * 10);
    result.put("fs_id", fid);
    result.put("category", category);
    result.put("server_mtime", mtime);
    result.put("local_mtime", mtime);
    result.put("is_dir", dir ? 1 : 0);
    result.put("owner_id", fid + 1000);
    return result;
}

FileItem diff_item(const std::string& path, bool dir, std::int64_t fid, int permit) {
    FileItem result = item(path, dir, fid);
    result.put("from", "diff");
    result.put("permit_code", permit);
    return result;
}

std::vector<std::string> paths(const FileItems& items) {
    std::vector<std::string> out;
    for (const auto& one : items) out.push_back(one.get<std::string>("server_path"));
    return out;
}

TEST_F(EnterpriseCacheTest, NewFileHoldsTheVersionRowsCursorsAndWal) {
    ASSERT_EQ(0, open());
    EXPECT_EQ("file_meta|8\nfull_text_search_file_v2|1\n", sql("SELECT * FROM version ORDER BY table_name;"));
    EXPECT_EQ("sync_info|null|0|50\nsync_info_personal|null|0|50\n", sql("SELECT * FROM sync_cursor ORDER BY name;"));
    EXPECT_EQ("wal\n", sql("PRAGMA journal_mode;"));
    EXPECT_EQ("tr_delete_for_full_text_search_file_v2\ntr_delete_group_1st_for_group_file_meta\n"
              "tr_insert_for_full_text_search_file_v2\n",
              sql("SELECT name FROM sqlite_master WHERE type='trigger' ORDER BY name;"));
}

TEST_F(EnterpriseCacheTest, NullPathIsRefusedWithoutTouchingTheDisk) {
    filelist::EnterpriseFileListDatabasePool fresh;
    EXPECT_EQ(7, fresh.initialize("", 8));
}

struct MigrationCase {
    const char* name;
    int stored;
    const char* extra;
    bool rebuilt;
};

TEST_F(EnterpriseCacheTest, MigrationsBringEveryOldFileToTheCurrentForm) {
    const MigrationCase cases[] = {
        {"version 4 runs all steps", 4, "", false},
        {"version 6 runs the index steps", 6, "", false},
        {"version 7 runs the last step", 7, "", false},
        {"version 9 of a newer client stays as it is", 9, "", false},
        {"a file below 7 holding the query index fails a step and is made anew", 6,
         "CREATE INDEX idx_filemeta_query ON file_meta(isdir);", true},
    };
    for (const MigrationCase& row : cases) {
        SCOPED_TRACE(row.name);
        if (pool) pool->close();
        pool.reset();
        boost::filesystem::remove(db_path());
        boost::filesystem::remove(db_path() + "-wal");
        boost::filesystem::remove(db_path() + "-shm");
        make(std::string("BEGIN;") + kOldTables + row.extra + "INSERT INTO version values('file_meta'," +
             std::to_string(row.stored) + ");COMMIT;");
        ASSERT_EQ(0, open());
        const int want = row.stored > 8 ? row.stored : 8;
        EXPECT_EQ(std::to_string(want) + "\n", sql("SELECT version FROM version WHERE table_name='file_meta';"));
        EXPECT_EQ(row.rebuilt ? "0\n" : "1\n", sql("SELECT count(*) FROM file_meta WHERE server_filename='kept';"));
        if (row.stored <= 8) {
            EXPECT_EQ("CREATE INDEX idx_filemeta_query ON file_meta(isdir, reserved1, category, server_mtime, "
                      "file_size, server_filename COLLATE tolmeracumbrelsort)\n",
                      sql("SELECT sql FROM sqlite_master WHERE name='idx_filemeta_query';"));
            EXPECT_EQ("1\n", sql("SELECT count(*) FROM sqlite_master WHERE name='idx_path_spacetype';"));
        }
        if (row.stored < 6) {
            // Below 6 the delete trigger is made to find the index row by fid.
            EXPECT_NE(std::string::npos,
                      sql("SELECT sql FROM sqlite_master WHERE name='tr_delete_for_full_text_search_file_v2';")
                          .find("rowid = OLD.fid"));
        }
    }
}

TEST_F(EnterpriseCacheTest, AFileThatIsNoDatabaseIsRebuiltEmpty) {
    boost::filesystem::create_directories(box.file("user"));
    {
        std::ofstream out(db_path());
        out << std::string(8192, 'x');
    }
    ASSERT_EQ(0, open());
    EXPECT_EQ("8\n", sql("SELECT version FROM version WHERE table_name='file_meta';"));
}

TEST_F(EnterpriseCacheTest, AMissingNameIndexIsAddedAndMatchesByNameAndPath) {
    make(std::string("BEGIN;") + kOldTables +
         "DROP TABLE full_text_search_file_v2;DELETE FROM version WHERE table_name='full_text_search_file_v2';"
         "DROP TRIGGER tr_delete_for_full_text_search_file_v2;INSERT INTO version values('file_meta',8);COMMIT;");
    ASSERT_EQ(0, open());
    EXPECT_EQ("1\n", sql("SELECT version FROM version WHERE table_name='full_text_search_file_v2';"));
    EXPECT_NE(std::string::npos,
              sql("SELECT sql FROM sqlite_master WHERE name='tr_delete_for_full_text_search_file_v2';")
                  .find("server_filename = OLD.server_filename"));
}

TEST_F(EnterpriseCacheTest, APathStoredAgainUnderANewIdKeepsOneNameRow) {
    ASSERT_EQ(0, open());
    ASSERT_EQ(0, pool->add_file_items({item("/docs/plan.txt", false, 5)}));
    ASSERT_EQ(0, pool->add_file_items({item("/docs/plan.txt", false, 6)}));
    EXPECT_EQ("6|plan.txt\n", sql("SELECT rowid, server_filename FROM full_text_search_file_v2;"));
}

TEST_F(EnterpriseCacheTest, PermissionCodesComeFromDiffsAndSurviveListings) {
    ASSERT_EQ(0, open());
    ASSERT_EQ(0, pool->add_file_items({diff_item("/a", true, 1, 3), diff_item("/a/b", true, 2, 0),
                                       diff_item("/a/b/c.txt", false, 3, 0), diff_item("/top.txt", false, 4, 9)}));
    // A listing of the same path keeps the stored code; a diff without a code stores 0.
    FileItem listed = item("/a", true, 1);
    listed.put("permit_code", 77);
    ASSERT_EQ(0, pool->add_file_items({listed}));
    FileItem bare = item("/top.txt", false, 4);
    bare.put("from", "diff");
    ASSERT_EQ(0, pool->add_file_items({bare}));
    EXPECT_EQ("a|3\nb|0\nc.txt|0\ntop.txt|0\n", sql("SELECT server_filename, reserved7 FROM file_meta ORDER BY fid;"));
    FileItems items;
    int total = 0;
    ASSERT_EQ(0, pool->select_file_items("/a/b/", 0, 10, kSortByName, false, items, total));
    ASSERT_EQ(1u, items.size());
    const FileItem& permit = items[0].get_child("parent_permit");
    EXPECT_EQ("/a", permit.get<std::string>("parent.path"));
    EXPECT_EQ(3, permit.get<int>("parent.permit_code"));
    EXPECT_EQ(1001, permit.get<int>("parent.owner_id"));
    EXPECT_EQ(2u, permit.get_child("owner_id").size());
    items.clear();
    ASSERT_EQ(0, pool->select_file_items("/", 0, 10, kSortByName, false, items, total));
    for (const auto& one : items) EXPECT_TRUE(one.get_child("parent_permit").empty());
}

TEST_F(EnterpriseCacheTest, PathsAreClassifiedWithoutRegardToCase) {
    using Db = filelist::EnterpriseFileListDatabase;
    EXPECT_EQ(12, Db::space_of("/_zdx_.appdata/ent/personal/x"));
    EXPECT_EQ(11, Db::space_of("/_ZDX_.AppData/ent/ShareDir/g"));
    EXPECT_EQ(10, Db::space_of("/_zdx_.appdata/ent/other"));
    EXPECT_EQ(10, Db::space_of("/a"));
}

TEST_F(EnterpriseCacheTest, GroupsKeepCursorsAndStaleOnesTakeTheirRows) {
    ASSERT_EQ(0, open());
    const std::string root = "/_zdx_.appdata/ent/sharedir/";
    FileItem group_a = item(root + "A", true, 1);
    group_a.put("is_group_list", true);
    group_a.put("id_role", "t1");
    FileItem group_ab = item(root + "AB", true, 2);
    group_ab.put("is_group_list", true);
    group_ab.put("id_role", "t2");
    ASSERT_EQ(0, pool->add_file_items({group_a, group_ab, item(root + "A/in.txt", false, 3),
                                       item(root + "AB/x.txt", false, 4)}));
    int count = 0;
    ASSERT_EQ(0, pool->group_sync_cursor_count(count));
    EXPECT_EQ(2, count);
    ASSERT_EQ(0, pool->add_group_sync_cursor(root + "A", "cur", 2, 1));
    ASSERT_EQ(0, pool->add_group_sync_cursor(root + "none", "cur", 2, 1));
    std::string cursor, path;
    int sync_count = 0, cycle = 0;
    ASSERT_EQ(0, pool->select_group_sync_cursor(0, cursor, sync_count, cycle, path));
    EXPECT_EQ(3, pool->select_group_sync_cursor(2, cursor, sync_count, cycle, path));
    EXPECT_EQ(root + "A|cur|2|1|t1\n" + root + "AB|null|50|0|t2\n", sql("SELECT * FROM group_1st_sync ORDER BY path;"));
    // The refresh tagged t2 no longer reports A: A and its rows go, AB (a name prefix of A's) stays.
    ASSERT_EQ(0, pool->update_group_1st_sync("t2"));
    EXPECT_EQ("AB\nx.txt\n", sql("SELECT server_filename FROM file_meta ORDER BY fid;"));
    ASSERT_EQ(0, pool->clear_group(root + "AB"));
    EXPECT_EQ("0\n", sql("SELECT count(*) FROM file_meta;"));
}

TEST_F(EnterpriseCacheTest, ClearTakesOneSpaceAndKeepsTheFastDeleteTrigger) {
    ASSERT_EQ(0, open());
    ASSERT_EQ(0, pool->add_file_items({item("/a.txt", false, 1), item("/_zdx_.appdata/ent/personal/p.txt", false, 2)}));
    ASSERT_EQ(0, pool->clear(10));
    EXPECT_EQ("p.txt\n", sql("SELECT server_filename FROM file_meta;"));
    EXPECT_EQ("0\n", sql("SELECT count(*) FROM full_text_search_file_v2;"));
    EXPECT_NE(std::string::npos, sql("SELECT sql FROM sqlite_master WHERE name='tr_delete_for_full_text_search_file_v2';")
                                     .find("rowid = OLD.fid"));
}

TEST_F(EnterpriseCacheTest, FillIndexesTheCacheInBatchesByFid) {
    ASSERT_EQ(0, open());
    FileItems rows;
    for (int fid = 1; fid <= 250; ++fid) rows.push_back(item("/f/n" + std::to_string(fid) + ".txt", false, fid));
    rows.push_back(item("/f", true, 251));
    ASSERT_EQ(0, pool->add_file_items(rows));
    ASSERT_EQ(0, pool->clear(99));  // empties the index, keeps the rows
    EXPECT_EQ("0\n", sql("SELECT count(*) FROM full_text_search_file_v2;"));
    bool has_more = false;
    std::int64_t last = 0;
    ASSERT_EQ(0, pool->move_cache_items_to_fts_cache(0, 100, has_more, last));
    EXPECT_TRUE(has_more);
    EXPECT_EQ(100, last);
    ASSERT_EQ(0, pool->move_cache_items_to_fts_cache(last, 100, has_more, last));
    EXPECT_EQ(200, last);
    ASSERT_EQ(0, pool->move_cache_items_to_fts_cache(last, 100, has_more, last));
    EXPECT_FALSE(has_more);
    EXPECT_EQ(251, last);
    EXPECT_EQ("251\n", sql("SELECT count(*) FROM full_text_search_file_v2;"));
    ASSERT_EQ(0, pool->move_cache_items_to_fts_cache(last, 100, has_more, last));
    EXPECT_FALSE(has_more);
    EXPECT_EQ(251, last);
    EXPECT_EQ(7, pool->move_cache_items_to_fts_cache(0, 0, has_more, last));
    EXPECT_EQ(7, pool->move_cache_items_to_fts_cache(-1, 10, has_more, last));
}

TEST_F(EnterpriseCacheTest, OldIndexGenerationIsRemovedOnce) {
    ASSERT_EQ(0, open());
    EXPECT_EQ(0, pool->update_fts_cache_to_v2());
    ASSERT_EQ("", sql("CREATE TABLE full_text_search_file(x);CREATE TRIGGER tr_insert_for_full_text_search_file "
                      "AFTER INSERT ON file_meta BEGIN SELECT 1; END;"));
    EXPECT_EQ(0, pool->update_fts_cache_to_v2());
    EXPECT_EQ("0\n", sql("SELECT count(*) FROM sqlite_master WHERE name LIKE '%full_text_search_file';"));
}

TEST_F(EnterpriseCacheTest, SearchOptionsFilterThePage) {
    ASSERT_EQ(0, open());
    ASSERT_EQ(0, pool->add_file_items({item("/team/report.txt", false, 1, 3, 500), item("/team/report", true, 2, 6),
                                       item("/_zdx_.appdata/ent/personal/report.doc", false, 3, 4, 900),
                                       item("/home/re\"port.txt", false, 4, 3, 50)}));
    struct Case {
        const char* name;
        const char* options;
        const char* keyword;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"empty options search everything", "{}", "report",
         {"/team/report.txt", "/team/report", "/_zdx_.appdata/ent/personal/report.doc"}},
        {"is_all false leaves the app tree out", "{\"is_all\":false}", "report", {"/team/report.txt", "/team/report"}},
        {"category 0 is no category", "{\"category\":0}", "rep",
         {"/team/report.txt", "/team/report", "/_zdx_.appdata/ent/personal/report.doc"}},
        {"category 3 takes only category 3", "{\"category\":3}", "report", {"/team/report.txt"}},
        {"dir 1 takes folders", "{\"dir\":1}", "report", {"/team/report"}},
        {"a scope is a literal prefix", "{\"parent_path\":\"/team/\"}", "report", {"/team/report.txt", "/team/report"}},
        {"a time range filters", "{\"start_time\":400,\"end_time\":1000}", "report",
         {"/team/report.txt", "/_zdx_.appdata/ent/personal/report.doc"}},
        {"a start time of 0 is ignored", "{\"start_time\":0,\"end_time\":10}", "report",
         {"/team/report.txt", "/team/report", "/_zdx_.appdata/ent/personal/report.doc"}},
        {"a quote in the key word stays one phrase", "{}", "re\"port", {"/home/re\"port.txt"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FileItems items;
        bool has_more = true;
        ASSERT_EQ(0, pool->search_file_items(row.options, row.keyword, 0, 10, items, has_more));
        auto got = paths(items);
        auto want = row.want;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(want, got);
        EXPECT_FALSE(has_more);
    }
    FileItems items;
    bool has_more = false;
    ASSERT_EQ(0, pool->search_file_items("{}", "report", 0, 2, items, has_more));
    EXPECT_TRUE(has_more);
    items.clear();
    ASSERT_EQ(0, pool->search_file_items("{}", "report", 1, 2, items, has_more));
    EXPECT_FALSE(has_more);
    EXPECT_EQ(2u, items.size());
    EXPECT_NE(0, pool->search_file_items("{}", "report", 0, 0, items, has_more));
    EXPECT_NE(0, pool->search_file_items("not json", "report", 0, 5, items, has_more));
}

TEST_F(EnterpriseCacheTest, CategoryListingReturnsFilesOfTheSpace) {
    ASSERT_EQ(0, open());
    ASSERT_EQ(0, pool->add_file_items({item("/a/x.mp3", false, 1, 2, 3), item("/b/y.mp3", false, 2, 2, 1),
                                       item("/c", true, 3, 2), item("/_zdx_.appdata/ent/personal/z.mp3", false, 4, 2)}));
    FileItems items;
    int count = 0;
    ASSERT_EQ(0, pool->select_category_file_items("/", 0, 10, kSortByTime, 2, false, items, count));
    EXPECT_EQ((std::vector<std::string>{"/b/y.mp3", "/a/x.mp3"}), paths(items));
    EXPECT_EQ(2, count);
}

}  // namespace
}  // namespace filelist_test
