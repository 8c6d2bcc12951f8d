#include "quayforge/filelist/filelist_cache/file_cache_schema.h"

#include <cstdio>
#include <vector>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "base/internal_log.h"

namespace filelist {

const char* const PERSONAL_CUMBREL_TABLENAME = "sync_info";
const char* const ENTERPRISE_ALL_FILE_TABLENAME = "sync_info";
const char* const PERSONAL_WORKSPACE_TABLENAME = "work_space_sync_info";
const char* const ENTERPRISE_PERSONAL_TABLENAME = "sync_info_personal";

#define FILE_META_TABLE                                                                                         \
    "CREATE TABLE file_meta(id INTEGER PRIMARY KEY, fid INTEGER, parent_path TEXT, server_filename TEXT, "     \
    "file_size INTEGER, md5 TEXT, isdir BOOLEAN, category INTEGER, server_mtime INTEGER, local_mtime INTEGER, " \
    "reserved1 TEXT DEFAULT '', reserved2 TEXT DEFAULT '', reserved3 TEXT DEFAULT '', reserved4 TEXT DEFAULT "  \
    "'', reserved5 TEXT DEFAULT '', reserved6 INTEGER DEFAULT 0, reserved7 INTEGER DEFAULT 0, reserved8 "       \
    "INTEGER DEFAULT 0, reserved9 INTEGER DEFAULT 0);"
#define SERVER_PATH_INDEX                                                                                   \
    "CREATE UNIQUE INDEX idxserverpath on file_meta(parent_path collate tolmeracumbrelsort, server_filename " \
    "collate tolmeracumbrelsort);"
#define VERSION_TABLE "CREATE TABLE version (table_name TEXT NOT NULL PRIMARY KEY,version INTEGER );"
#define CURSOR_TABLE \
    "CREATE TABLE sync_cursor (name TEXT NOT NULL PRIMARY KEY,cursor TEXT, sync_count INTEGER, null_cursor_cycle INTEGER);"
// Folders added without a file id share fid 0; they get no full-text row, so one folder's
// delete cannot take another's.
#define FTS_TABLE                                                                                            \
    "CREATE VIRTUAL TABLE full_text_search_file_v2 USING fts5(server_filename, parent_path UNINDEXED, "       \
    "tokenize=\"mars\");"                                                                                     \
    "INSERT INTO version values( 'full_text_search_file_v2',1 );"
#define FTS_INSERT_TRIGGER                                                                                     \
    "CREATE TRIGGER tr_insert_for_full_text_search_file_v2 AFTER INSERT ON file_meta FOR EACH ROW WHEN "       \
    "NEW.fid > 0 BEGIN INSERT OR REPLACE INTO full_text_search_file_v2(rowid, server_filename, parent_path) "   \
    "values(NEW.fid, NEW.server_filename, NEW.parent_path); END;"

const char* const STR_SQL_CREATE_PERSONAL_FILE_CACHE =
    "BEGIN IMMEDIATE TRANSACTION;" FILE_META_TABLE SERVER_PATH_INDEX VERSION_TABLE CURSOR_TABLE
    "INSERT INTO version values( 'file_meta',%d );"
    "INSERT INTO sync_cursor values( 'sync_info', 'null',0,50 );"
    "COMMIT TRANSACTION;";

// The group trigger takes the group folder's own row and the rows below path + "/", so a
// sibling whose name merely starts with the group's name ("/share/AB" for "/share/A") stays.
const char* const STR_SQL_CREATE_ENTERPRISE_FILE_CACHE =
    "BEGIN IMMEDIATE TRANSACTION;" FILE_META_TABLE SERVER_PATH_INDEX
    "CREATE INDEX idx_filemeta_query ON file_meta(isdir, reserved1, category, server_mtime, file_size, "
    "server_filename COLLATE tolmeracumbrelsort);"
    "CREATE INDEX idx_path_spacetype ON file_meta(parent_path COLLATE tolmeracumbrelsort, reserved1);" VERSION_TABLE
        CURSOR_TABLE
    "CREATE TABLE group_1st_sync(path TEXT NOT NULL PRIMARY KEY,cursor TEXT DEFAULT 'null',sync_count INTEGER "
    "DEFAULT 50,null_cursor_cycle INTEGER DEFAULT 0,id_role TEXT DEFAULT '');"
    "CREATE TRIGGER tr_delete_group_1st_for_group_file_meta AFTER DELETE ON group_1st_sync FOR EACH ROW BEGIN "
    "DELETE FROM file_meta WHERE (parent_path COLLATE tolmeracumbrelsort >= OLD.path || '/' AND parent_path "
    "COLLATE tolmeracumbrelsort < OLD.path || '0') OR (parent_path COLLATE tolmeracumbrelsort = "
    "rtrim(OLD.path, replace(OLD.path, '/', '')) AND server_filename COLLATE tolmeracumbrelsort = "
    "substr(OLD.path, length(rtrim(OLD.path, replace(OLD.path, '/', ''))) + 1)); END;" FTS_TABLE FTS_INSERT_TRIGGER
    "CREATE TRIGGER tr_delete_for_full_text_search_file_v2 AFTER DELETE ON file_meta FOR EACH ROW WHEN OLD.fid > 0 "
    "BEGIN DELETE FROM full_text_search_file_v2 WHERE full_text_search_file_v2.rowid = OLD.fid; END;"
    "INSERT INTO version values( 'file_meta',%d );"
    "INSERT INTO sync_cursor values( 'sync_info', 'null',0,50 );"
    "INSERT INTO sync_cursor values( 'sync_info_personal', 'null',0,50 );"
    "COMMIT TRANSACTION;";

const char* const STR_SQL_DELETE_SEARCH_TABLE =
    "DROP TABLE IF EXISTS full_text_search_file_v2;DELETE FROM version WHERE table_name = "
    "'full_text_search_file_v2';DROP TRIGGER tr_insert_for_full_text_search_file_v2;DROP TRIGGER "
    "tr_delete_for_full_text_search_file_v2;";

const char* const STR_SQL_ADD_SEARCH_TABLE =
    FTS_TABLE FTS_INSERT_TRIGGER
    "CREATE TRIGGER tr_delete_for_full_text_search_file_v2 AFTER DELETE ON file_meta FOR EACH ROW WHEN OLD.fid > 0 "
    "BEGIN DELETE FROM full_text_search_file_v2  WHERE full_text_search_file_v2.server_filename = "
    "OLD.server_filename  AND full_text_search_file_v2.parent_path = OLD.parent_path; END;";

const char* const STR_SQL_CREATE_QUERY_INDEXES =
    "CREATE INDEX IF NOT EXISTS idx_filemeta_dir_name ON file_meta(parent_path COLLATE tolmeracumbrelsort, "
    "isdir, server_filename COLLATE tolmeracumbrelsort);"
    "CREATE INDEX IF NOT EXISTS idx_filemeta_dir_size ON file_meta(parent_path COLLATE tolmeracumbrelsort, "
    "isdir, file_size);"
    "CREATE INDEX IF NOT EXISTS idx_filemeta_dir_mtime ON file_meta(parent_path COLLATE tolmeracumbrelsort, "
    "isdir, server_mtime);"
    "CREATE INDEX IF NOT EXISTS idx_filemeta_fid ON file_meta(fid);";

#undef FILE_META_TABLE
#undef SERVER_PATH_INDEX
#undef VERSION_TABLE
#undef CURSOR_TABLE
#undef FTS_TABLE
#undef FTS_INSERT_TRIGGER

std::string format_schema(const char* schema, int version) {
    std::vector<char> text(std::char_traits<char>::length(schema) + 32);
    std::snprintf(text.data(), text.size(), schema, version);
    return text.data();
}

SubtreeRange subtree_range(const std::string& folder) {
    SubtreeRange range;
    range.low = folder;
    if (range.low.empty() || range.low.back() != '/') range.low += '/';
    range.high = range.low;
    range.high.back() = '0';
    return range;
}

int read_file_meta_version(const boost::shared_ptr<base::database::SqliteConnection>& connection) {
    if (!connection->table_existed("version")) return -1;
    base::database::SqliteStatement statement(connection);
    if (statement.prepare("SELECT version FROM version WHERE table_name = 'file_meta'") != 0) return -1;
    int32_t version = -1;
    if (statement.exec() == 100 && statement.get_int32("version", version) != 0) version = -1;
    statement.close();
    return version;
}

int prepare_file_cache(const boost::shared_ptr<base::database::SqliteConnection>& connection,
                       const std::string& path, const char* schema, int version) {
    int code = connection->initialize(true, path.c_str(), nullptr, 0);
    if (code != 0) return code;
    const int found = read_file_meta_version(connection);
    if (found < 0) {
        code = connection->execute_sql(format_schema(schema, version).c_str());
        if (code != 0) {
            // The schema is one transaction: a file gets all of it or nothing.
            connection->execute_sql("ROLLBACK TRANSACTION");
            return code;
        }
    } else if (found != version) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "prepare_file_cache version[%d] expected[%d]", found, version);
        return 11;
    }
    code = connection->execute_sql("pragma journal_mode=wal");
    if (code != 0) return code;
    return connection->execute_sql(STR_SQL_CREATE_QUERY_INDEXES);
}

}  // namespace filelist
