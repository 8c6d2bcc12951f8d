#include "quayforge/filetransfer/taskcache/file_upload_task_database_pool.h"

#include <sys/stat.h>

#include <boost/make_shared.hpp>

#include "base/database/sqlite_connection.h"
#include "base/internal_log.h"

namespace filetransfer {

namespace {

const char* const kVersionTable =
    "BEGIN IMMEDIATE TRANSACTION; CREATE TABLE version (table_name TEXT NOT NULL PRIMARY KEY,version INTEGER "
    ");COMMIT TRANSACTION; ";

}  // namespace

// The upload tables exactly as every store of this kind holds them.
extern const char* const kUploadTablesScript =
    "BEGIN IMMEDIATE TRANSACTION; CREATE TABLE upload_file (task_id INTEGER NOT NULL PRIMARY KEY,server_path "
    "varchar(1024) COLLATE NOCASE, local_path varchar(1024) COLLATE NOCASE, status INTEGER,file_size "
    "INTEGER,complete_size INTEGER, isdir INTEGER,error_code INTEGER,add_time INTEGER,status_changetime INTEGER, "
    "commit_type INTEGER,cmd_type INTEGER,priority INTEGER,sequence INTEGER,target_path varchar(1024) COLLATE "
    "NOCASE, local_root_path varchar(1024) COLLATE NOCASE, batch_id varchar(1024) COLLATE NOCASE, trans_id "
    "varchar(1024) COLLATE NOCASE, root_trans_id varchar(1024) COLLATE NOCASE, reserved1 INTEGER DEFAULT "
    "0,reserved2 INTEGER DEFAULT 0,reserved3 TEXT DEFAULT '',reserved4 TEXT DEFAULT '',reserved5 TEXT DEFAULT '' "
    ");  CREATE TABLE upload_history_file (server_path varchar(1024) COLLATE NOCASE,  local_path varchar(1024) "
    "COLLATE NOCASE, isdir INTEGER,file_size INTEGER,op_starttime INTEGER,op_endtime INTEGER,  error_code "
    "INTEGER, cmd_type INTEGER,local_root_path varchar(1024) COLLATE NOCASE, batch_id varchar(1024) COLLATE "
    "NOCASE, trans_id varchar(1024) COLLATE NOCASE, root_trans_id varchar(1024) COLLATE NOCASE, reserved1 "
    "INTEGER DEFAULT 0,reserved2 INTEGER DEFAULT 0,reserved3 TEXT DEFAULT '',reserved4 TEXT DEFAULT '',reserved5 "
    "TEXT DEFAULT '' ); CREATE INDEX idxuploadstatus on upload_file( status );  CREATE INDEX idxuploadaddtime on "
    "upload_file( add_time );  CREATE UNIQUE INDEX idxuploadtransid on upload_history_file(trans_id);  INSERT INTO "
    "version values( 'upload_file',1 );  INSERT INTO version values( 'upload_history_file',1 ); COMMIT "
    "TRANSACTION; ";

FileUploadTaskDatabasePool::FileUploadTaskDatabasePool(KeyProvider key_provider)
    : DatabaseContainer<FileUploadTaskDatabase>(std::move(key_provider)) {}

FileUploadTaskDatabasePool::~FileUploadTaskDatabasePool() = default;

int FileUploadTaskDatabasePool::initialize(const char* path) {
    if (!BASE_CHECK(path != nullptr)) return 7;
    auto schema = boost::make_shared<base::database::SqliteConnection>();
    int code = schema->initialize(true, path, nullptr, 0);
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileUploadTaskDatabasePool::initialize[%s] fail[%d]", path, code);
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
                         "FileUploadTaskDatabasePool::initialize execute_sql create version table fail[%d]", code);
            return 3;
        }
    }
    if (!schema->table_existed("upload_file")) {
        code = schema->execute_sql(kUploadTablesScript);
        if (code != 0) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileUploadTaskDatabasePool::initialize execute_sql create table fail[%d]",
                         code);
            return 3;
        }
    }
    (void)schema->execute_sql("pragma journal_mode=wal");
    set_open(true);
    set_database_path(path);
    DatabasePtr first = fetch_databaseptr();
    if (!first) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileUploadTaskDatabasePool::initialize fetch_databaseptr fail");
        set_database_path(nullptr);
        return 3;
    }
    int rows = 0;
    if (first->count(rows) != 0) {
        putback_databaseptr(first);
        close_all_databases();
        BASE_CHECK(false);
        return 3;
    }
    putback_databaseptr(first);
    return 0;
}

template <typename Call>
int FileUploadTaskDatabasePool::with_connection(Call call, bool search) {
    DatabasePtr database = fetch_databaseptr();
    if (!BASE_CHECK(database)) return 3;
    const int code = call(*database);
    putback_databaseptr(database);
    const bool ok = code == 0 || (search && code == 101);
    if (!BASE_CHECK(ok)) return 3;
    return 0;
}

int FileUploadTaskDatabasePool::add_upload_items(std::vector<TaskCmdPtr> tasks) {
    if (!BASE_CHECK(!tasks.empty())) return 7;
    return add_upload_rows(UploadTaskRow::from_tasks(tasks));
}

int FileUploadTaskDatabasePool::add_upload_rows(const std::vector<UploadTaskRow>& rows) {
    if (!BASE_CHECK(!rows.empty())) return 7;
    return with_connection([&](FileUploadTaskDatabase& db) { return db.add_upload_rows(rows); });
}

int FileUploadTaskDatabasePool::remove_upload_items(std::vector<TaskCmdPtr> tasks) {
    if (!BASE_CHECK(!tasks.empty())) return 7;
    return remove_upload_rows(UploadTaskRow::from_tasks(tasks));
}

int FileUploadTaskDatabasePool::remove_upload_rows(const std::vector<UploadTaskRow>& rows) {
    if (!BASE_CHECK(!rows.empty())) return 7;
    return with_connection([&](FileUploadTaskDatabase& db) { return db.remove_upload_rows(rows); });
}

int FileUploadTaskDatabasePool::complete_upload_items(std::vector<TaskCmdPtr> tasks) {
    if (!BASE_CHECK(!tasks.empty())) return 7;
    return complete_upload_rows(UploadTaskRow::from_tasks(tasks));
}

int FileUploadTaskDatabasePool::complete_upload_rows(const std::vector<UploadTaskRow>& rows) {
    if (!BASE_CHECK(!rows.empty())) return 7;
    return with_connection([&](FileUploadTaskDatabase& db) { return db.complete_upload_rows(rows); });
}

int FileUploadTaskDatabasePool::select_upload_items(TaskList& items, std::string cid) {
    if (!BASE_CHECK(!cid.empty())) return 7;
    return with_connection([&](FileUploadTaskDatabase& db) { return db.select_upload_items(items, cid); });
}

int FileUploadTaskDatabasePool::select_upload_items_from_old_client(TaskList& items) {
    return with_connection([&](FileUploadTaskDatabase& db) { return db.select_upload_items_from_old_client(items); });
}

int FileUploadTaskDatabasePool::clear_upload_items_from_old_client() {
    return with_connection([&](FileUploadTaskDatabase& db) { return db.clear_upload_items_from_old_client(); });
}

int FileUploadTaskDatabasePool::select_ids(std::set<unsigned int>& ids) {
    return with_connection([&](FileUploadTaskDatabase& db) { return db.select_ids(ids); });
}

int FileUploadTaskDatabasePool::select_sequence(std::set<int>& sequences) {
    return with_connection([&](FileUploadTaskDatabase& db) { return db.select_sequence(sequences); });
}

int FileUploadTaskDatabasePool::select_upload_history_items(const std::string& root_id, long long end_time, int count,
                                                            boost::property_tree::ptree& rows, int& total) {
    return with_connection([&](FileUploadTaskDatabase& db) {
        return db.select_upload_history_items(root_id, end_time, count, rows, total);
    });
}

int FileUploadTaskDatabasePool::search_upload_history_items(const std::string& condition, const std::string& key_word,
                                                            int start, int count,
                                                            std::vector<boost::property_tree::ptree>& rows, int* total) {
    return with_connection(
        [&](FileUploadTaskDatabase& db) {
            return db.search_upload_history_items(condition, key_word, start, count, rows, total);
        },
        true);
}

int FileUploadTaskDatabasePool::remove_upload_history_items(std::vector<std::string>& ids) {
    return with_connection([&](FileUploadTaskDatabase& db) { return db.remove_upload_history_items(ids); });
}

int FileUploadTaskDatabasePool::clear_history_items() {
    return with_connection([&](FileUploadTaskDatabase& db) { return db.clear_history_items(); });
}

int FileUploadTaskDatabasePool::close() {
    close_all_databases();
    return 0;
}

}  // namespace filetransfer
