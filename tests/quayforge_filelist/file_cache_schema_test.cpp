// The cache files as the sqlite3 program sees them: tables, rows, journal and triggers.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "base/database/sqlite_connection.h"
#include "quayforge/filelist/filelist_cache/file_cache_schema.h"
#include "tests/quayforge_filelist/sqlite_program.h"
#include "tests/quayforge_filelist/test_cache_stores.h"
#include "tools/testkit/sandbox.h"

namespace filelist_test {
namespace {

class FileCacheSchemaTest : public ::testing::Test {
protected:
    std::string create(CacheFamily family, const char* name) {
        const std::string path = box.file(name);
        auto connection = boost::make_shared<base::database::SqliteConnection>();
        EXPECT_EQ(filelist::prepare_file_cache(connection, path, schema_of(family), version_of(family)), 0);
        connection->close();
        return path;
    }
    testkit::Sandbox box{"filecache"};
};

const char* const kFileMeta =
    "CREATE TABLE file_meta(id INTEGER PRIMARY KEY, fid INTEGER, parent_path TEXT, server_filename TEXT, file_size "
    "INTEGER, md5 TEXT, isdir BOOLEAN, category INTEGER, server_mtime INTEGER, local_mtime INTEGER, reserved1 TEXT "
    "DEFAULT '', reserved2 TEXT DEFAULT '', reserved3 TEXT DEFAULT '', reserved4 TEXT DEFAULT '', reserved5 TEXT "
    "DEFAULT '', reserved6 INTEGER DEFAULT 0, reserved7 INTEGER DEFAULT 0, reserved8 INTEGER DEFAULT 0, reserved9 "
    "INTEGER DEFAULT 0);\n"
    "CREATE UNIQUE INDEX idxserverpath on file_meta(parent_path collate tolmeracumbrelsort, server_filename collate "
    "tolmeracumbrelsort);\n";
const char* const kQueryIndexes =
    "CREATE INDEX idx_filemeta_dir_name ON file_meta(parent_path COLLATE tolmeracumbrelsort, isdir, "
    "server_filename COLLATE tolmeracumbrelsort);\n"
    "CREATE INDEX idx_filemeta_dir_size ON file_meta(parent_path COLLATE tolmeracumbrelsort, isdir, file_size);\n"
    "CREATE INDEX idx_filemeta_dir_mtime ON file_meta(parent_path COLLATE tolmeracumbrelsort, isdir, server_mtime);\n"
    "CREATE INDEX idx_filemeta_fid ON file_meta(fid);\n";

TEST_F(FileCacheSchemaTest, FreshPersonalFileHasTheTablesRowsAndWalJournal) {
    const std::string path = create(CacheFamily::personal, "filecache.db");
    const std::string expected_schema =
        std::string(kFileMeta) +
        "CREATE TABLE version (table_name TEXT NOT NULL PRIMARY KEY,version INTEGER );\n"
        "CREATE TABLE sync_cursor (name TEXT NOT NULL PRIMARY KEY,cursor TEXT, sync_count INTEGER, "
        "null_cursor_cycle INTEGER);\n" +
        kQueryIndexes;
    EXPECT_EQ(run_sqlite3(path, ".schema"), expected_schema);
    EXPECT_EQ(run_sqlite3(path, "SELECT * FROM version; SELECT * FROM sync_cursor; PRAGMA journal_mode;"),
              "file_meta|2\nsync_info|null|0|50\nwal\n");
}

TEST_F(FileCacheSchemaTest, FreshEnterpriseFileHasGroupsFullTextAndTriggers) {
    const std::string path = create(CacheFamily::enterprise, "ec2001.db");
    const std::string schema = run_sqlite3(path, ".schema");
    for (const char* part :
         {"CREATE INDEX idx_filemeta_query ON file_meta(isdir, reserved1, category, server_mtime, file_size, "
          "server_filename COLLATE tolmeracumbrelsort);",
          "CREATE INDEX idx_path_spacetype ON file_meta(parent_path COLLATE tolmeracumbrelsort, reserved1);",
          "CREATE TABLE group_1st_sync(path TEXT NOT NULL PRIMARY KEY,cursor TEXT DEFAULT 'null',sync_count "
          "INTEGER DEFAULT 50,null_cursor_cycle INTEGER DEFAULT 0,id_role TEXT DEFAULT '');",
          "CREATE TRIGGER tr_delete_group_1st_for_group_file_meta AFTER DELETE ON group_1st_sync",
          "CREATE VIRTUAL TABLE full_text_search_file_v2 USING fts5(server_filename, parent_path UNINDEXED, "
          "tokenize=\"mars\")",
          "CREATE TRIGGER tr_insert_for_full_text_search_file_v2 AFTER INSERT ON file_meta FOR EACH ROW WHEN "
          "NEW.fid > 0 BEGIN INSERT OR REPLACE INTO full_text_search_file_v2(rowid, server_filename, parent_path) "
          "values(NEW.fid, NEW.server_filename, NEW.parent_path); END;",
          "CREATE TRIGGER tr_delete_for_full_text_search_file_v2 AFTER DELETE ON file_meta FOR EACH ROW WHEN "
          "OLD.fid > 0 BEGIN DELETE FROM full_text_search_file_v2 WHERE full_text_search_file_v2.rowid = OLD.fid; "
          "END;",
          kQueryIndexes}) {
        EXPECT_NE(schema.find(part), std::string::npos) << part << "\n--- in ---\n" << schema;
    }
    EXPECT_EQ(run_sqlite3(path, "SELECT * FROM version ORDER BY table_name; SELECT * FROM sync_cursor ORDER BY name; "
                                "PRAGMA journal_mode;"),
              "file_meta|8\nfull_text_search_file_v2|1\nsync_info|null|0|50\nsync_info_personal|null|0|50\nwal\n");
}

TEST_F(FileCacheSchemaTest, ReopeningKeepsRowsAndRefusesAnotherVersion) {
    const std::string path = create(CacheFamily::personal, "filecache.db");
    run_sqlite3(path, "INSERT INTO file_meta(fid,parent_path,server_filename) VALUES(7,'/','a');");
    auto connection = boost::make_shared<base::database::SqliteConnection>();
    EXPECT_EQ(filelist::prepare_file_cache(connection, path, schema_of(CacheFamily::personal), 2), 0);
    connection->close();
    EXPECT_EQ(run_sqlite3(path, "SELECT fid FROM file_meta;"), "7\n");
    auto other = boost::make_shared<base::database::SqliteConnection>();
    EXPECT_EQ(filelist::prepare_file_cache(other, path, schema_of(CacheFamily::personal), 3), 11);
}

// The collation folds only A-Z: names equal after folding replace each other.
TEST_F(FileCacheSchemaTest, NamesEqualUnderTheCollationReplaceEachOther) {
    const std::string path = create(CacheFamily::personal, "filecache.db");
    EXPECT_EQ(run_sqlite3(path, "INSERT OR REPLACE INTO file_meta(fid,parent_path,server_filename) VALUES(1,'/A/','Read.TXT');"
                                "INSERT OR REPLACE INTO file_meta(fid,parent_path,server_filename) VALUES(2,'/a/','read.txt');"
                                "INSERT OR REPLACE INTO file_meta(fid,parent_path,server_filename) VALUES(3,'/a/','réad.txt');"
                                "SELECT fid, parent_path || server_filename FROM file_meta ORDER BY fid;"),
              "2|/a/read.txt\n3|/a/réad.txt\n");
}

TEST_F(FileCacheSchemaTest, FullTextRowsFollowFileIdsAndSkipRowsWithoutOne) {
    const std::string path = create(CacheFamily::enterprise, "ec2001.db");
    const std::string output = run_sqlite3(
        path,
        "INSERT INTO file_meta(fid,parent_path,server_filename) VALUES(5,'/d/','plan.txt');"
        "INSERT OR REPLACE INTO file_meta(fid,parent_path,server_filename) VALUES(5,'/d/','plan2.txt');"
        "INSERT INTO file_meta(fid,parent_path,server_filename) VALUES(0,'/','d');"
        "INSERT INTO file_meta(fid,parent_path,server_filename) VALUES(0,'/','e');"
        "SELECT rowid, server_filename FROM full_text_search_file_v2;"
        "DELETE FROM file_meta WHERE server_filename='e';"
        "SELECT count(*) FROM full_text_search_file_v2;"
        "DELETE FROM file_meta WHERE fid=5;"
        "SELECT count(*) FROM full_text_search_file_v2;");
    // One row for fid 5 after its replace; folders with fid 0 never reach the table.
    EXPECT_EQ(output, "5|plan2.txt\n1\n0\n");
}

// Deleting a group takes the group's own row and everything under path + "/", at any depth;
// a sibling whose name starts with the group's name, or matches it as a pattern, stays.
TEST_F(FileCacheSchemaTest, GroupDeleteTakesItsSubtreeOnly) {
    const std::string path = create(CacheFamily::enterprise, "ec2001.db");
    const std::string output = run_sqlite3(
        path,
        "INSERT INTO file_meta(fid,parent_path,server_filename) VALUES"
        "(1,'/share/','A'),(2,'/share/A/','x'),(3,'/share/a/deep/','y'),(4,'/share/','AB'),(5,'/share/AB/','z'),"
        "(6,'/share/','a_b'),(7,'/share/a_b/','k'),(8,'/share/','axb'),(9,'/share/axb/','m'),(10,'/share/','a%'),"
        "(11,'/share/ab/','n');"
        "INSERT INTO group_1st_sync(path) VALUES('/share/A'),('/share/a_b'),('/share/a%');"
        "DELETE FROM group_1st_sync WHERE path='/share/A';"
        "SELECT group_concat(fid) FROM (SELECT fid FROM file_meta ORDER BY fid);"
        "DELETE FROM group_1st_sync WHERE path='/share/a_b';"
        "SELECT group_concat(fid) FROM (SELECT fid FROM file_meta ORDER BY fid);"
        "DELETE FROM group_1st_sync WHERE path='/share/a%';"
        "SELECT group_concat(fid) FROM (SELECT fid FROM file_meta ORDER BY fid);");
    EXPECT_EQ(output, "4,5,6,7,8,9,10,11\n4,5,8,9,10,11\n4,5,8,9,11\n");
}

TEST(SubtreeRangeTest, RangeIsTheFolderWithItsSlashAndTheSlashMadeZero) {
    const struct {
        const char* folder;
        const char* low;
        const char* high;
    } cases[] = {{"/", "/", "0"}, {"/a", "/a/", "/a0"}, {"/a/", "/a/", "/a0"}, {"/a_b%", "/a_b%/", "/a_b%0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto range = filelist::subtree_range(c.folder);
        EXPECT_EQ(range.low, c.low);
        EXPECT_EQ(range.high, c.high);
    }
}

}  // namespace
}  // namespace filelist_test
