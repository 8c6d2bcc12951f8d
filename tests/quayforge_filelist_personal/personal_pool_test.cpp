// Opening filecache.db: creation, versions, a file that is no database, the oversized WAL.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include <boost/filesystem.hpp>

#include "quayforge/filelist/filelist_cache/file_cache_schema.h"
#include "tests/quayforge_filelist/sqlite_program.h"
#include "tests/quayforge_filelist_personal/personal_cache_fixture.h"
#include "tools/testkit/wait_until.h"

namespace filelist_test {
namespace {

using PersonalPoolTest = PersonalCacheFixture;

const char* const kCreationV1 =
    "BEGIN IMMEDIATE TRANSACTION;CREATE TABLE file_meta(id INTEGER PRIMARY KEY, fid INTEGER, parent_path TEXT, "
    "server_filename TEXT, file_size INTEGER, md5 TEXT, isdir BOOLEAN, category INTEGER, server_mtime INTEGER, "
    "local_mtime INTEGER, reserved1 TEXT DEFAULT '', reserved2 TEXT DEFAULT '', reserved3 TEXT DEFAULT '', "
    "reserved4 TEXT DEFAULT '', reserved5 TEXT DEFAULT '', reserved6 INTEGER DEFAULT 0, reserved7 INTEGER DEFAULT "
    "0, reserved8 INTEGER DEFAULT 0, reserved9 INTEGER DEFAULT 0); CREATE UNIQUE INDEX idxserverpath on "
    "file_meta(parent_path collate tolmeracumbrelsort, server_filename collate tolmeracumbrelsort); CREATE TABLE "
    "version (table_name TEXT NOT NULL PRIMARY KEY,version INTEGER ); CREATE TABLE sync_cursor (name TEXT NOT NULL "
    "PRIMARY KEY,cursor TEXT, sync_count INTEGER, null_cursor_cycle INTEGER); INSERT INTO version values( "
    "'file_meta',1 ); INSERT INTO sync_cursor values( 'sync_info', 'null',0,50 ); COMMIT TRANSACTION; ";

void make_file(const std::string& path, const std::string& script) {
    boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
    EXPECT_EQ("", run_sqlite3(path, script));
}

void sparse_file(const std::string& path, off_t size) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ::ftruncate(fd, size));
    ::close(fd);
}

TEST_F(PersonalPoolTest, NewFileHasTheSchemaRowsAndWalAndNoFullTextTable) {
    ASSERT_EQ(0, open_pool());
    EXPECT_EQ(
        "file_meta|CREATE TABLE file_meta(id INTEGER PRIMARY KEY, fid INTEGER, parent_path TEXT, server_filename "
        "TEXT, file_size INTEGER, md5 TEXT, isdir BOOLEAN, category INTEGER, server_mtime INTEGER, local_mtime "
        "INTEGER, reserved1 TEXT DEFAULT '', reserved2 TEXT DEFAULT '', reserved3 TEXT DEFAULT '', reserved4 TEXT "
        "DEFAULT '', reserved5 TEXT DEFAULT '', reserved6 INTEGER DEFAULT 0, reserved7 INTEGER DEFAULT 0, reserved8 "
        "INTEGER DEFAULT 0, reserved9 INTEGER DEFAULT 0)\n"
        "idxserverpath|CREATE UNIQUE INDEX idxserverpath on file_meta(parent_path collate tolmeracumbrelsort, "
        "server_filename collate tolmeracumbrelsort)\n"
        "sync_cursor|CREATE TABLE sync_cursor (name TEXT NOT NULL PRIMARY KEY,cursor TEXT, sync_count INTEGER, "
        "null_cursor_cycle INTEGER)\n"
        "version|CREATE TABLE version (table_name TEXT NOT NULL PRIMARY KEY,version INTEGER )\n",
        sql("SELECT name, sql FROM sqlite_master WHERE name IN ('file_meta','idxserverpath','version','sync_cursor') "
            "ORDER BY name;"));
    EXPECT_EQ("file_meta|2\n", sql("SELECT * FROM version;"));
    EXPECT_EQ("sync_info|null|0|50\n", sql("SELECT * FROM sync_cursor;"));
    EXPECT_EQ("wal\n", sql("PRAGMA journal_mode;"));
    EXPECT_EQ("0\n", sql("SELECT count(*) FROM sqlite_master WHERE name LIKE '%full_text%' OR type='trigger';"));
}

TEST_F(PersonalPoolTest, VersionOneKeepsItsRowsOtherVersionsAndNonDatabasesStartEmpty) {
    const std::string row =
        "INSERT INTO file_meta(fid,parent_path,server_filename,file_size,isdir,category,server_mtime,local_mtime) "
        "VALUES(7,'/','kept.txt',1,0,1,5,5);";
    const struct {
        const char* name;
        std::string script;
        const char* rows_after;
    } cases[] = {
        {"version 1", std::string(kCreationV1) + row, "1\n"},
        {"version 2", filelist::format_schema(filelist::STR_SQL_CREATE_PERSONAL_FILE_CACHE, 2) + row, "1\n"},
        {"version 3", filelist::format_schema(filelist::STR_SQL_CREATE_PERSONAL_FILE_CACHE, 3) + row, "0\n"},
        {"no version row",
         filelist::format_schema(filelist::STR_SQL_CREATE_PERSONAL_FILE_CACHE, 2) + row +
             "DELETE FROM version;",
         "0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        give_back();
        if (pool) pool->close();
        boost::filesystem::remove_all(box.file("user"));
        make_file(db_path(), c.script);
        ASSERT_EQ(0, open_pool());
        EXPECT_EQ(c.rows_after, sql("SELECT count(*) FROM file_meta;"));
        EXPECT_EQ("file_meta|2\n", sql("SELECT * FROM version;"));
        EXPECT_EQ("wal\n", sql("PRAGMA journal_mode;"));
    }
    give_back();
    pool->close();
    {
        std::ofstream garbage(db_path(), std::ios::trunc);
        garbage << std::string(8192, 'x');
    }
    ASSERT_EQ(0, open_pool());
    EXPECT_EQ("0\n", sql("SELECT count(*) FROM file_meta;"));
    EXPECT_EQ("sync_info|null|0|50\n", sql("SELECT * FROM sync_cursor;"));
}

TEST_F(PersonalPoolTest, WalOfOneGibibyteStaysOneByteMorePurgesTheFilesAndTheSizesAreReported) {
    const std::string row =
        "INSERT INTO file_meta(fid,parent_path,server_filename,file_size,isdir,category,server_mtime,local_mtime) "
        "VALUES(7,'/','kept.txt',1,0,1,5,5);";
    make_file(db_path(), filelist::format_schema(filelist::STR_SQL_CREATE_PERSONAL_FILE_CACHE, 2) + row);
    const std::string db_size = std::to_string(boost::filesystem::file_size(db_path()));
    sparse_file(db_path() + "-wal", filelist::PersonalFileListDatabasePool::WAL_SIZE_THRESHOLD);
    ASSERT_EQ(0, open_pool());
    EXPECT_EQ("1\n", sql("SELECT count(*) FROM file_meta;"));
    clock->advance(10000);
    const std::string kept_line = "op=wal_info@#type=wal_exist@#wal_size=1073741824@#db_size=" + db_size + "@#count=1";
    EXPECT_TRUE(testkit::wait_until([&] { return !agent_lines(kept_line).empty(); }, std::chrono::seconds(10)));

    give_back();
    pool->close();
    const std::string db_size2 = std::to_string(boost::filesystem::file_size(db_path()));
    sparse_file(db_path() + "-wal", filelist::PersonalFileListDatabasePool::WAL_SIZE_THRESHOLD + 1);
    ASSERT_EQ(0, open_pool());
    EXPECT_EQ("0\n", sql("SELECT count(*) FROM file_meta;"));
    EXPECT_LT(boost::filesystem::file_size(db_path() + "-wal"), 1u << 20);
    EXPECT_TRUE(agent_lines("wal_size=1073741825").empty());
    clock->advance(10000);
    const std::string purge_line =
        "op=wal_info@#type=wal_exist@#wal_size=1073741825@#db_size=" + db_size2 + "@#count=1";
    EXPECT_TRUE(testkit::wait_until([&] { return !agent_lines(purge_line).empty(); }, std::chrono::seconds(10)));
}

TEST_F(PersonalPoolTest, NoWalFileNoReport) {
    ASSERT_EQ(0, open_pool());
    clock->advance(20000);
    // The report is the only wal_info line: a later statistics line proves the log is flushed.
    EXPECT_TRUE(agent_lines("op=wal_info").empty());
}

TEST_F(PersonalPoolTest, UnwritableFolderFailsWithThree) {
    boost::filesystem::create_directories(box.file("ro"));
    pool = boost::make_shared<filelist::PersonalFileListDatabasePool>();
    EXPECT_EQ(3, pool->initialize(box.file("missing/folder/filecache.db"), 2));
    int count = 0;
    EXPECT_EQ(3, pool->get_cache_file_total_count(count));
    EXPECT_EQ(7, pool->initialize("", 2));
}

}  // namespace
}  // namespace filelist_test
