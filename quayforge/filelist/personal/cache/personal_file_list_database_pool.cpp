#include "quayforge/filelist/personal/cache/personal_file_list_database_pool.h"

#include <cinttypes>
#include <cstdio>

#include <boost/bind/bind.hpp>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/sdk/sdk_kallun.h"
#include "base/timer/async_timer.h"
#include "base/util/file_helpers.h"
#include "quayforge/filelist/filelist_cache/file_cache_schema.h"
#include "quayforge/filelist/filelist_clock.h"
#include "quayforge/filelist/personal/cache/personal_file_list_database.h"

namespace filelist {

namespace {

constexpr int kDone = 101;
constexpr int kNotADatabase = 26;
constexpr int kWalReportMs = 10000;

void send_statistics(const char* line) { sdk::sdk_kallun_log(LOG_NOTICE, "user_statistic::opstat", line, nullptr); }

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

int open_connection(boost::shared_ptr<base::database::SqliteConnection>& connection, const std::string& path) {
    connection = boost::make_shared<base::database::SqliteConnection>();
    const int code = connection->initialize(true, path.c_str(), nullptr, 0);
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabasePool::initialize[%s] fail[%d]", path.c_str(),
                     code);
    }
    return code;
}

// The stored file_meta version: 0 without a row, -1 when the file cannot be read as a database.
int stored_version(const boost::shared_ptr<base::database::SqliteConnection>& connection) {
    base::database::SqliteStatement statement(connection);
    if (statement.prepare("SELECT version FROM version WHERE table_name = 'file_meta'") != 0) return -1;
    std::int32_t version = 0;
    const int code = statement.exec();
    if (code == 100) statement.get_int32("version", version);
    statement.close();
    return code == 100 || code == kDone ? version : -1;
}

}  // namespace

PersonalFileListDatabasePool::PersonalFileListDatabasePool() = default;

PersonalFileListDatabasePool::~PersonalFileListDatabasePool() {
    if (_wal_report_timer) _wal_report_timer->cancel();
}

FileListDatabasePool::DatabasePtr PersonalFileListDatabasePool::create_db_ptr() {
    return DatabasePtr(new PersonalFileListDatabase());
}

void PersonalFileListDatabasePool::check_wal(const std::string& path) {
    const std::string folder = folder_of(path);
    const std::string wal_path = folder + "/filecache.db-wal";
    if (!base::util::is_file_exist(wal_path)) return;
    bool started = false;
    try {
        if (_wal_report_timer) _wal_report_timer->cancel();
        _wal_report_timer.reset();
        const auto loops = base::messageloop::message_loop_manager();
        const auto worker = loops ? loops->get_worker_ios() : boost::shared_ptr<boost::asio::io_context>();
        if (worker) _wal_report_timer = boost::make_shared<base::timer::AsyncTimer>(*worker);
        started = true;
        _wal_size = static_cast<std::int64_t>(boost::filesystem::file_size(wal_path));
        _db_size = static_cast<std::int64_t>(boost::filesystem::file_size(path));
        if (_wal_report_timer) {
            _wal_report_timer->cancel();
            _wal_report_timer->start(kWalReportMs, false,
                                     boost::bind(&PersonalFileListDatabasePool::on_delay_report_wal_timer, this));
        }
        if (_wal_size > WAL_SIZE_THRESHOLD) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS,
                         "PersonalFileListDatabasePool::initialize wal_size > WAL_SIZE_THRESHOLD to delete db file");
            const std::pair<std::string, const char*> files[] = {
                {folder + "/filecache.db-shm", "PersonalFileListDatabasePool::initialize remove_all shm_path [%s]"},
                {wal_path, "PersonalFileListDatabasePool::initialize remove_all wal_path [%s]"},
                {path, "PersonalFileListDatabasePool::initialize remove_all db_path [%s]"}};
            for (const auto& file : files) {
                boost::system::error_code error;
                boost::filesystem::remove_all(file.first, error);
                if (error) internal_log(LOG_ERROR, BASE_LOG_TAGS, file.second, error.message().c_str());
            }
        }
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabasePool::initialize wal process error [%s]",
                     error.what());
        if (started) {
            _wal_error = error.what();
            _wal_size = -1;
            if (_wal_report_timer) {
                _wal_report_timer->cancel();
                _wal_report_timer->start(kWalReportMs, false,
                                         boost::bind(&PersonalFileListDatabasePool::on_delay_report_wal_timer, this));
            }
        }
    }
}

void PersonalFileListDatabasePool::on_delay_report_wal_timer() {
    char line[512];
    if (_wal_size > 0) {
        std::snprintf(line, sizeof(line), "op=wal_info@#type=wal_exist@#wal_size=%" PRId64 "@#db_size=%" PRId64
                      "@#count=1", _wal_size, _db_size);
        send_statistics(line);
    } else if (_wal_size == -1) {
        std::snprintf(line, sizeof(line), "op=wal_info@#type=wal_error@#error_msg=%s@#count=1", _wal_error.c_str());
        send_statistics(line);
    }
}

int PersonalFileListDatabasePool::initialize(const std::string& path, int schema_version) {
    if (!BASE_CHECK(!path.empty())) return 7;
    check_wal(path);
    boost::shared_ptr<base::database::SqliteConnection> connection;
    int code = open_connection(connection, path);
    if (code == kNotADatabase) code = recreate(schema_version, connection, path) == 0 ? 0 : code;
    if (code != 0) return 3;
    if (update_file_meta(schema_version, connection, path) != 0) {
        BASE_CHECK(false);
        connection->close();
        return 3;
    }
    (void)connection->execute_sql("pragma journal_mode=wal");
    // The listings read these indexes; made once, kept by the file.
    code = connection->execute_sql(STR_SQL_CREATE_QUERY_INDEXES);
    connection->close();
    if (!BASE_CHECK(code == 0)) return 3;
    open_pool(path);
    DatabasePtr database = fetch_databaseptr();
    if (!database) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabasePool::initialize fetch_databaseptr fail]");
        set_database_path("");
        return 3;
    }
    int rows = 0;
    if (database->count(rows) != 0) {
        close_all_databases();
        database.reset();
        BASE_CHECK(false);
        return 3;
    }
    putback_databaseptr(database);
    return 0;
}

int PersonalFileListDatabasePool::recreate(int version,
                                           boost::shared_ptr<base::database::SqliteConnection>& connection,
                                           const std::string& path) {
    if (connection) connection->close();
    try {
        boost::filesystem::remove(path);
        // WAL files of the old file would be replayed into the new one.
        boost::filesystem::remove(path + "-wal");
        boost::filesystem::remove(path + "-shm");
        if (base::util::is_file_exist(path)) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabasePool remove db erroe db is %s", path.c_str());
            return 3;
        }
    } catch (const std::exception&) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabasePool remove error");
        return 3;
    }
    if (open_connection(connection, path) != 0) return 3;
    const int code = connection->execute_sql(format_schema(STR_SQL_CREATE_PERSONAL_FILE_CACHE, version).c_str());
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabasePool::initialize execute_sql create table fail[%d]",
                     code);
        return 3;
    }
    return 0;
}

int PersonalFileListDatabasePool::update_file_meta(int version,
                                                   boost::shared_ptr<base::database::SqliteConnection>& connection,
                                                   const std::string& path) {
    if (!BASE_CHECK(connection) || !BASE_CHECK(!path.empty())) return 7;
    bool exists = false;
    try {
        exists = connection->table_existed("version");
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabasePool::update_file_meta [e=%s]", error.what());
    }
    if (!exists) {
        const int code = connection->execute_sql(format_schema(STR_SQL_CREATE_PERSONAL_FILE_CACHE, version).c_str());
        if (code == 0) return 0;
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabasePool::initialize execute_sql create table fail[%d]",
                     code);
        connection->execute_sql("ROLLBACK TRANSACTION");
        // A file that is no database is made anew like one of an unknown version.
        return code == kNotADatabase ? recreate(version, connection, path) : 3;
    }
    const int stored = stored_version(connection);
    if (stored == version) return 0;
    if (stored == 1) {
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "PERSONAL REINDEX idxserverpath 开始");
        const std::int64_t begin = tick_ms();
        const int code = connection->execute_sql("REINDEX idxserverpath; ");
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "PERSONAL REINDEX idxserverpath 耗时 %lld ms",
                     static_cast<long long>(tick_ms() - begin));
        if (code == 0) {
            const std::string update =
                "INSERT OR REPLACE INTO version values( 'file_meta'," + std::to_string(version) + " ); ";
            (void)connection->execute_sql(update.c_str());
            return 0;
        }
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListDatabasePool::initialize execute_sql reindex fail[%d]",
                     code);
    }
    return recreate(version, connection, path);
}

template <typename Operation>
int PersonalFileListDatabasePool::personal_operation(Operation operation) {
    DatabasePtr database = fetch_databaseptr();
    if (!BASE_CHECK(database)) return 3;
    auto* personal = static_cast<PersonalFileListDatabase*>(database.get());
    const int code = operation(*personal);
    putback_databaseptr(database);
    if (code == 0 || code == kDone) return 0;
    BASE_CHECK(false);
    return 3;
}

int PersonalFileListDatabasePool::get_cache_file_total_count(int& count) {
    return personal_operation([&](PersonalFileListDatabase& db) { return db.get_cache_file_total_count(count); });
}

int PersonalFileListDatabasePool::get_file_diff_check_finger_data_items(const std::string& parent_path, int start,
                                                                        int count, FileItems& items) {
    return personal_operation([&](PersonalFileListDatabase& db) {
        return db.get_file_diff_check_finger_data_items(parent_path, start, count, items);
    });
}

int PersonalFileListDatabasePool::get_file_diff_full_data_items(int start, int count, FileItems& items) {
    return personal_operation(
        [&](PersonalFileListDatabase& db) { return db.get_file_diff_full_data_items(start, count, items); });
}

int PersonalFileListDatabasePool::update_file_usage_tag(const FileItems& items) {
    const std::int64_t begin = now_ms();
    const int code = personal_operation([&](PersonalFileListDatabase& db) { return db.update_file_tags(items); });
    if (code != 0) return code;
    char line[128];
    std::snprintf(line, sizeof(line), "op=file_usage@#type=db_cost_time@#time=%" PRId64 "@#count=1",
                  now_ms() - begin);
    send_statistics(line);
    return 0;
}

}  // namespace filelist
