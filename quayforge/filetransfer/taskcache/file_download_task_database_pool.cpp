#include "quayforge/filetransfer/taskcache/file_download_task_database_pool.h"

#include <sys/stat.h>

#include <boost/make_shared.hpp>

#include "base/database/sqlite_connection.h"
#include "base/internal_log.h"

namespace filetransfer {

namespace {

const char* const kVersionTable =
    "BEGIN IMMEDIATE TRANSACTION; CREATE TABLE IF NOT EXISTS version (table_name TEXT NOT NULL PRIMARY KEY,version "
    "INTEGER );COMMIT TRANSACTION; ";

// Every statement may meet a file that already holds part of the schema (a crash between
// two of them, or an older store): whatever is missing is added, nothing else changes.
const char* const kDownloadTablesScript =
    "BEGIN IMMEDIATE TRANSACTION; CREATE TABLE IF NOT EXISTS download_file (task_id INTEGER NOT NULL PRIMARY "
    "KEY,server_path varchar(1024) COLLATE NOCASE, local_path varchar(1024) COLLATE NOCASE, status "
    "INTEGER,file_size INTEGER,complete_size INTEGER, isdir INTEGER,error_code INTEGER,add_time "
    "INTEGER,status_changetime INTEGER, download_url TEXT,cmd_type INTEGER,priority INTEGER,md5 TEXT,context TEXT, "
    "server_root_path varchar(1024) COLLATE NOCASE, batch_id varchar(1024) COLLATE NOCASE, trans_id varchar(1024) "
    "COLLATE NOCASE, root_trans_id varchar(1024) COLLATE NOCASE, reserved1 INTEGER DEFAULT 0,reserved2 INTEGER "
    "DEFAULT 0,reserved3 TEXT DEFAULT '',reserved4 TEXT DEFAULT '',reserved5 TEXT DEFAULT '' );  CREATE TABLE IF "
    "NOT EXISTS download_history_file (server_path varchar(1024) COLLATE NOCASE,  local_path varchar(1024) COLLATE "
    "NOCASE, isdir INTEGER,file_size INTEGER,op_starttime INTEGER,op_endtime INTEGER,  error_code INTEGER, "
    "cmd_type INTEGER,server_root_path varchar(1024) COLLATE NOCASE, batch_id varchar(1024) COLLATE NOCASE, "
    "trans_id varchar(1024) COLLATE NOCASE, root_trans_id varchar(1024) COLLATE NOCASE, reserved1 INTEGER DEFAULT "
    "0,reserved2 INTEGER DEFAULT 0,reserved3 TEXT DEFAULT '',reserved4 TEXT DEFAULT '',reserved5 TEXT DEFAULT '' "
    "); CREATE INDEX IF NOT EXISTS idxdownloadstatus on download_file( status );  CREATE INDEX IF NOT EXISTS "
    "idxdownloadaddtime on download_file( add_time );  CREATE UNIQUE INDEX IF NOT EXISTS idxdownloadtransid on "
    "download_history_file(trans_id);  INSERT OR IGNORE INTO version values( 'download_file',1 );  INSERT OR "
    "IGNORE INTO version values( 'download_history_file',1 ); COMMIT TRANSACTION; ";

}  // namespace

FileDownloadTaskDatabasePool::FileDownloadTaskDatabasePool(KeyProvider key_provider)
    : DatabaseContainer<FileDownloadTaskDatabase>(std::move(key_provider)) {}

FileDownloadTaskDatabasePool::~FileDownloadTaskDatabasePool() = default;

int FileDownloadTaskDatabasePool::initialize(const char* path) {
    if (!BASE_CHECK(path != nullptr)) return 7;
    auto schema = boost::make_shared<base::database::SqliteConnection>();
    if (!BASE_CHECK(schema)) return 6;
    int code = schema->initialize(true, path, nullptr, 0);
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileDownloadTaskDatabasePool::initialize[%s] fail[%d]", path, code);
        return 3;
    }
    // The user's transfer list is nobody else's business.
    ::chmod(path, 0600);
    struct Closer {
        base::database::SqliteConnection& connection;
        ~Closer() { connection.close(); }
    } closer{*schema};
    if (!schema->table_existed("version")) {
        code = schema->execute_sql(kVersionTable);
        if (code != 0) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS,
                         "FileDownloadTaskDatabasePool::initialize execute_sql create version table fail[%d]", code);
            return 3;
        }
    }
    // A store without its history table could never move a finished task.
    if (!schema->table_existed("download_file") || !schema->table_existed("download_history_file")) {
        code = schema->execute_sql(kDownloadTablesScript);
        if (code != 0) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS,
                         "FileDownloadTaskDatabasePool::initialize execute_sql create table fail[%d]", code);
            return 3;
        }
    }
    (void)schema->execute_sql("pragma journal_mode=wal");
    set_open(true);
    set_database_path(path);
    DatabasePtr first = fetch_databaseptr();
    if (!first) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileDownloadTaskDatabasePool::initialize fetch_databaseptr fail");
        set_database_path(nullptr);
        return 3;
    }
    int rows = 0;
    if (first->count(rows) != 0) {
        close_all_databases();
        first->close();
        BASE_CHECK(false);
        return 3;
    }
    putback_databaseptr(first);
    return 0;
}

int FileDownloadTaskDatabasePool::close() {
    close_all_databases();
    return 0;
}

template <typename Call>
int FileDownloadTaskDatabasePool::with_connection(Call call, bool done_is_success) {
    DatabasePtr database = fetch_databaseptr();
    if (!BASE_CHECK(database)) return 3;
    const int code = call(*database);
    putback_databaseptr(database);
    const bool ok = code == 0 || (done_is_success && code == 101);
    if (!BASE_CHECK(ok)) return 3;
    return 0;
}

int FileDownloadTaskDatabasePool::add_download_items(std::vector<TaskCmdPtr> tasks) {
    if (!BASE_CHECK(!tasks.empty())) return 7;
    return add_download_rows(DownloadTaskRow::from_tasks(tasks));
}

int FileDownloadTaskDatabasePool::add_download_rows(const std::vector<DownloadTaskRow>& rows) {
    if (!BASE_CHECK(!rows.empty())) return 7;
    return with_connection([&](FileDownloadTaskDatabase& db) { return db.add_download_rows(rows); });
}

int FileDownloadTaskDatabasePool::select_download_items(TaskList& items, const std::string& enterprise_id) {
    if (!BASE_CHECK(!enterprise_id.empty())) return 7;
    return with_connection([&](FileDownloadTaskDatabase& db) { return db.select_download_items(items, enterprise_id); });
}

int FileDownloadTaskDatabasePool::select_download_items_from_old_client(TaskList& items) {
    return with_connection([&](FileDownloadTaskDatabase& db) { return db.select_download_items_from_old_client(items); });
}

int FileDownloadTaskDatabasePool::clear_download_items_from_old_client() {
    return with_connection([&](FileDownloadTaskDatabase& db) { return db.clear_download_items_from_old_client(); });
}

int FileDownloadTaskDatabasePool::remove_download_items(std::vector<TaskCmdPtr> tasks) {
    if (!BASE_CHECK(!tasks.empty())) return 7;
    return remove_download_rows(DownloadTaskRow::from_tasks(tasks));
}

int FileDownloadTaskDatabasePool::remove_download_rows(const std::vector<DownloadTaskRow>& rows) {
    if (!BASE_CHECK(!rows.empty())) return 7;
    return with_connection([&](FileDownloadTaskDatabase& db) { return db.remove_download_rows(rows); });
}

int FileDownloadTaskDatabasePool::complete_download_items(std::vector<TaskCmdPtr> tasks) {
    if (!BASE_CHECK(!tasks.empty())) return 7;
    return complete_download_rows(DownloadTaskRow::from_tasks(tasks));
}

int FileDownloadTaskDatabasePool::complete_download_rows(const std::vector<DownloadTaskRow>& rows) {
    if (!BASE_CHECK(!rows.empty())) return 7;
    return with_connection([&](FileDownloadTaskDatabase& db) { return db.complete_download_rows(rows); });
}

int FileDownloadTaskDatabasePool::select_ids(std::set<unsigned int>& ids) {
    return with_connection([&](FileDownloadTaskDatabase& db) { return db.select_ids(ids); });
}

int FileDownloadTaskDatabasePool::select_download_history_items(const std::string& root_trans_id,
                                                                long long op_endtime, int count,
                                                                boost::property_tree::ptree& items, int& total,
                                                                const std::string& enterprise_id) {
    return with_connection([&](FileDownloadTaskDatabase& db) {
        return db.select_download_history_items(root_trans_id, op_endtime, count, items, total, enterprise_id);
    });
}

int FileDownloadTaskDatabasePool::search_download_history_items(const std::string& conditions,
                                                                const std::string& second, int start, int count,
                                                                std::vector<boost::property_tree::ptree>& items,
                                                                int* found_count) {
    return with_connection(
        [&](FileDownloadTaskDatabase& db) {
            return db.search_download_history_items(conditions, second, start, count, items, found_count);
        },
        true);
}

int FileDownloadTaskDatabasePool::search_localpath_download_history_items(const std::string& server_path,
                                                                          std::string& local_path) {
    if (!BASE_CHECK(!server_path.empty())) return 1;
    return with_connection([&](FileDownloadTaskDatabase& db) {
        return db.search_localpath_download_history_items(server_path, local_path);
    });
}

int FileDownloadTaskDatabasePool::remove_download_history_items(std::vector<std::string> ids,
                                                                const std::string& enterprise_id) {
    return with_connection(
        [&](FileDownloadTaskDatabase& db) { return db.remove_download_history_items(ids, enterprise_id); });
}

int FileDownloadTaskDatabasePool::clear_history_items() {
    return with_connection([&](FileDownloadTaskDatabase& db) { return db.clear_history_items(); });
}

int FileDownloadTaskDatabasePool::add_download_play_item(const std::string& task_id, const std::string& path) {
    return with_connection([&](FileDownloadTaskDatabase& db) { return db.insert_download_play_item(task_id, path); });
}

int FileDownloadTaskDatabasePool::get_download_play_item(const std::string& task_id,
                                                         boost::property_tree::ptree& reply) {
    return with_connection(
        [&](FileDownloadTaskDatabase& db) { return db.select_download_play_item(task_id, reply); }, true);
}

}  // namespace filetransfer
