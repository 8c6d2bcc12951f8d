#include "base/database/sqlite_connection.h"

#include <chrono>
#include <thread>

#include <sqlite3.h>

#include "base/database/cache_file_cmp.h"
#include "base/database/fts5_extensions.h"
#include "base/database/sqlite_statement.h"
#include "base/internal_log.h"

namespace base {
namespace database {

namespace {

constexpr int kBusyTimeoutMs = 100;
constexpr int kBusyRetryLimit = 50;
constexpr int kBusySleepMs = 10;

int sqlite_timeout_handler(void*, int count) {
    if (count > kBusyRetryLimit) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "sqlite_timeout_handler retry times > %d ->failed", count);
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kBusySleepMs));
    return 1;
}

bool has_key(const void* key, int key_length) { return key != nullptr && key_length > 0; }

}  // namespace

SqliteConnection::SqliteConnection() = default;

SqliteConnection::~SqliteConnection() { close(); }

int SqliteConnection::initialize(bool single_thread, const char* path, const void* key, int key_length) {
    return open(single_thread, path, key, key_length, true);
}

int SqliteConnection::initialize_without_create(bool single_thread, const char* path, const void* key,
                                                int key_length) {
    return open(single_thread, path, key, key_length, false);
}

int SqliteConnection::open(bool single_thread, const char* path, const void* key, int key_length, bool create) {
    if (!BASE_CHECK(path != nullptr) || !BASE_CHECK(_db == nullptr) || !BASE_CHECK(sqlite3_threadsafe() != 0)) {
        return 1;
    }
    // No cipher here: refusing before the open means a keyed store is never written in clear.
    if (has_key(key, key_length)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "SqliteConnection::initialize sqlite3_key error[%d] (no database cipher in this build)",
                     SQLITE_MISUSE);
        return SQLITE_MISUSE;
    }
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_PRIVATECACHE;
    flags |= single_thread ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX;
    if (create) flags |= SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(path, &_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "SqliteConnection::initialize sqlite3_open_v2 error[%d]", rc);
        return rc;
    }
    rc = sqlite3_create_collation(_db, kFileNameCollation, SQLITE_UTF8, nullptr, cache_file_cmp);
    if (rc != SQLITE_OK) {
        close();
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "SqliteConnection::initialize sqlite3_create_collation error[%d]", rc);
        return rc;
    }
    rc = sqlite3_busy_timeout(_db, kBusyTimeoutMs);
    if (rc != SQLITE_OK) {
        close();
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "SqliteConnection::initialize sqlite3_busy_timeout error[%d]", rc);
        return rc;
    }
    rc = sqlite3_busy_handler(_db, sqlite_timeout_handler, nullptr);
    if (rc != SQLITE_OK) {
        close();
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "SqliteConnection::initialize sqlite3_busy_handler error[%d]", rc);
        return rc;
    }
    rc = register_fts5_extensions(_db);
    if (rc != SQLITE_OK) {
        close();
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "SqliteConnection::initialize fts5 register error[%d]", rc);
        return rc;
    }
    if (sqlite3_db_readonly(_db, "main") != 0) {
        close();
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "database is readonly path[%s]", path);
        return SQLITE_READONLY;
    }
    return SQLITE_OK;
}

int SqliteConnection::encrypt_rekey(const void* key, int key_length) {
    if (_db == nullptr) return 1;
    if (!has_key(key, key_length)) return SQLITE_OK;  // plain stays plain
    internal_log(LOG_ERROR, BASE_LOG_TAGS, "SqliteConnection::encrypt_rekey error[%d] (no database cipher in this build)",
                 SQLITE_MISUSE);
    return SQLITE_MISUSE;
}

bool SqliteConnection::table_existed(const char* table_name) {
    if (!BASE_CHECK(table_name != nullptr) || !BASE_CHECK(_db != nullptr)) return false;
    SqliteStatement statement(shared_from_this());
    if (statement.prepare("SELECT name FROM sqlite_master WHERE type='table' AND name=:tbl_name") != SQLITE_OK) {
        return false;
    }
    if (statement.bind_string(":tbl_name", table_name) != SQLITE_OK) return false;
    const bool found = statement.exec() == SQLITE_ROW;
    (void)statement.close();
    return found;
}

int SqliteConnection::execute_sql(const char* sql) {
    if (!BASE_CHECK(sql != nullptr) || !BASE_CHECK(_db != nullptr)) return 1;
    char* message = nullptr;
    const int rc = sqlite3_exec(_db, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) {
        sqlite3_free(message);
        return SQLITE_OK;
    }
    internal_log(LOG_ERROR, BASE_LOG_TAGS, "SqliteConnection::execute_sql sqlite3_exec error[%d][%s]", rc,
                 message != nullptr ? message : "");
    sqlite3_free(message);
    return rc;
}

int SqliteConnection::begin_read_transaction() { return execute_sql("BEGIN DEFERRED TRANSACTION"); }
int SqliteConnection::begin_write_transaction() { return execute_sql("BEGIN IMMEDIATE TRANSACTION"); }
int SqliteConnection::commit_transaction() { return execute_sql("COMMIT TRANSACTION"); }
int SqliteConnection::rollback_transaction() { return execute_sql("ROLLBACK TRANSACTION"); }

int SqliteConnection::get_changes_count() { return _db != nullptr ? sqlite3_changes(_db) : 0; }

int SqliteConnection::close() {
    if (_db == nullptr) return SQLITE_OK;
    const int rc = sqlite3_close(_db);
    if (rc != SQLITE_OK) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "SqliteConnection::close sqlite3_close error[%d]", rc);
        return rc;
    }
    _db = nullptr;
    return SQLITE_OK;
}

}  // namespace database
}  // namespace base
