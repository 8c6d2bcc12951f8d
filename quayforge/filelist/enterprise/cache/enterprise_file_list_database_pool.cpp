#include "quayforge/filelist/enterprise/cache/enterprise_file_list_database_pool.h"

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "base/internal_log.h"
#include "base/util/file_helpers.h"
#include "quayforge/filelist/enterprise/cache/enterprise_file_list_database.h"
#include "quayforge/filelist/filelist_cache/file_cache_schema.h"
#include "quayforge/filelist/filelist_clock.h"

namespace filelist {

namespace {

constexpr int kDone = 101;

int open_connection(boost::shared_ptr<base::database::SqliteConnection>& connection, const std::string& path) {
    connection = boost::make_shared<base::database::SqliteConnection>();
    int code = connection->initialize(true, path.c_str(), nullptr, 0);
    if (code == 0) code = connection->execute_sql("PRAGMA recursive_triggers = ON");
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "EnterpriseFileListDatabasePool::initialize[%s] fail[%d]",
                     path.c_str(), code);
    }
    return code;
}

int stored_version(const boost::shared_ptr<base::database::SqliteConnection>& connection) {
    base::database::SqliteStatement statement(connection);
    if (statement.prepare("SELECT version FROM version WHERE table_name = 'file_meta'") != 0) return -1;
    std::int32_t version = 0;
    const int code = statement.exec();
    if (code == 100) statement.get_int32("version", version);
    statement.close();
    return code == 100 || code == kDone ? version : -1;
}

int run_step(const boost::shared_ptr<base::database::SqliteConnection>& connection, const char* name,
             const char* sql) {
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "EnterpriseFileListDatabasePool::update_file_meta %s 开始", name);
    const int code = connection->execute_sql(sql);
    internal_log(LOG_ERROR, BASE_LOG_TAGS, "EnterpriseFileListDatabasePool::update_file_meta %s 结束 [err=%d]", name,
                 code);
    return code;
}

}  // namespace

EnterpriseFileListDatabasePool::EnterpriseFileListDatabasePool() = default;

EnterpriseFileListDatabasePool::~EnterpriseFileListDatabasePool() = default;

FileListDatabasePool::DatabasePtr EnterpriseFileListDatabasePool::create_db_ptr() {
    return DatabasePtr(new EnterpriseFileListDatabase());
}

int EnterpriseFileListDatabasePool::initialize(const std::string& path, int schema_version) {
    if (!BASE_CHECK(!path.empty())) return 7;
    boost::shared_ptr<base::database::SqliteConnection> connection;
    if (open_connection(connection, path) != 0) return 3;
    const auto fail = [&connection]() {
        connection->close();
        return 3;
    };
    if (update_file_meta(schema_version, connection, path) != 0) {
        BASE_CHECK(false);
        return fail();
    }
    if (add_full_text_search_db(connection) != 0) {
        BASE_CHECK(false);
        return fail();
    }
    (void)connection->execute_sql("pragma journal_mode=wal");
    // The listings read these indexes; made once, kept by the file.
    if (!BASE_CHECK(connection->execute_sql(STR_SQL_CREATE_QUERY_INDEXES) == 0)) return fail();
    open_pool(path);
    DatabasePtr database = fetch_databaseptr();
    if (!database) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "EnterpriseFileListDatabasePool::initialize fetch_databaseptr fail]");
        set_database_path("");
        connection->close();
        return 3;
    }
    int rows = 0;
    if (database->count(rows) != 0) {
        database.reset();
        close_all_databases();
        BASE_CHECK(false);
        return fail();
    }
    putback_databaseptr(database);
    connection->close();
    return 0;
}

int EnterpriseFileListDatabasePool::add_full_text_search_db(
    const boost::shared_ptr<base::database::SqliteConnection>& connection) {
    if (!BASE_CHECK(connection)) return 1;
    if (connection->table_existed("full_text_search_file_v2")) return 0;
    const std::string script =
        std::string("BEGIN IMMEDIATE TRANSACTION;") + STR_SQL_ADD_SEARCH_TABLE + "COMMIT TRANSACTION;";
    const int code = connection->execute_sql(script.c_str());
    if (code != 0) {
        (void)connection->execute_sql("ROLLBACK TRANSACTION");
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "建立虚拟表 full_text_search_file_v2 失败, err: %d", code);
    }
    return code;
}

int EnterpriseFileListDatabasePool::recreate(int version,
                                             boost::shared_ptr<base::database::SqliteConnection>& connection,
                                             const std::string& path) {
    if (connection) connection->close();
    try {
        boost::filesystem::remove(path);
        // WAL files of the old file would be replayed into the new one.
        boost::filesystem::remove(path + "-wal");
        boost::filesystem::remove(path + "-shm");
        if (base::util::is_file_exist(path)) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "EnterpriseFileListDatabasePool remove db erroe db is %s",
                         path.c_str());
            return 3;
        }
    } catch (const std::exception&) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "EnterpriseFileListDatabasePool remove error");
        return 3;
    }
    if (open_connection(connection, path) != 0) return 3;
    const int code = connection->execute_sql(format_schema(STR_SQL_CREATE_ENTERPRISE_FILE_CACHE, version).c_str());
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "EnterpriseFileListDatabasePool::initialize execute_sql create table fail[%d]", code);
        return 3;
    }
    return 0;
}

int EnterpriseFileListDatabasePool::update_file_meta(int version,
                                                     boost::shared_ptr<base::database::SqliteConnection>& connection,
                                                     const std::string& path) {
    if (!BASE_CHECK(connection) || !BASE_CHECK(!path.empty())) return 7;
    if (!connection->table_existed("version")) {
        const int code = connection->execute_sql(format_schema(STR_SQL_CREATE_ENTERPRISE_FILE_CACHE, version).c_str());
        if (code == 0) return 0;
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "EnterpriseFileListDatabasePool::initialize execute_sql create table fail[%d]", code);
        (void)connection->execute_sql("ROLLBACK TRANSACTION");
        // A file that is no database is made anew, empty.
        return recreate(version, connection, path);
    }
    const int stored = stored_version(connection);
    if (stored < 0) return recreate(version, connection, path);
    if (stored >= version) return 0;
    bool failed = false;
    if (stored < 5) {
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "ENTERPRISE REINDEX idxserverpath 开始");
        const std::int64_t begin = tick_ms();
        const int code = connection->execute_sql("REINDEX idxserverpath; ");
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "ENTERPRISE REINDEX idxserverpath 耗时 %lld ms",
                     static_cast<long long>(tick_ms() - begin));
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "EnterpriseFileListDatabasePool::update_file_meta ENTERPRISE_DB_VERSION_PRE_V4 结束 [err=%d]", code);
        failed |= code != 0;
    }
    if (stored < 6) {
        failed |= run_step(connection, "ENTERPRISE_DB_VERSION_PRE_V5",
                           "DROP TRIGGER IF EXISTS tr_delete_for_full_text_search_file_v2; CREATE TRIGGER "
                           "tr_delete_for_full_text_search_file_v2 AFTER DELETE ON file_meta FOR EACH ROW BEGIN "
                           "DELETE FROM full_text_search_file_v2 WHERE full_text_search_file_v2.rowid = OLD.fid; "
                           "END ") != 0;
    }
    if (stored < 7) {
        failed |= run_step(connection, "ENTERPRISE_DB_VERSION_PRE_V6",
                           "CREATE INDEX idx_filemeta_query ON file_meta(isdir, reserved1, category, "
                           "server_filename, file_size, server_mtime COLLATE tolmeracumbrelsort)") != 0;
    }
    if (stored <= 7) {
        int code = connection->execute_sql(
            "DROP INDEX IF EXISTS idx_filemeta_query; CREATE INDEX idx_filemeta_query ON file_meta(isdir, reserved1, "
            "category, server_mtime, file_size, server_filename COLLATE tolmeracumbrelsort)");
        if (code == 0) {
            code = run_step(connection, "ENTERPRISE_DB_VERSION_PRE_V7",
                            "CREATE INDEX idx_path_spacetype ON file_meta(parent_path COLLATE tolmeracumbrelsort, "
                            "reserved1);");
        }
        failed |= code != 0;
    }
    if (failed) return recreate(version, connection, path);
    // Written once, after every step: a stop between steps runs them all again next time.
    const std::string update = "INSERT OR REPLACE INTO version values( 'file_meta'," + std::to_string(version) + " ); ";
    if (connection->execute_sql(update.c_str()) != 0) return recreate(version, connection, path);
    return 0;
}

template <typename Operation>
int EnterpriseFileListDatabasePool::enterprise_operation(Operation operation) {
    DatabasePtr database = fetch_databaseptr();
    if (!BASE_CHECK(database)) return 3;
    auto* enterprise = dynamic_cast<EnterpriseFileListDatabase*>(database.get());
    const int code = enterprise ? operation(*enterprise) : 3;
    putback_databaseptr(database);
    if (code == 0) return 0;
    BASE_CHECK(false);
    return 3;
}

int EnterpriseFileListDatabasePool::move_cache_items_to_fts_cache(std::int64_t fid, int count, bool& has_more,
                                                                  std::int64_t& last_fid) {
    if (!BASE_CHECK(count > 0 && fid >= 0)) return 7;
    has_more = true;
    last_fid = fid;
    DatabasePtr database = fetch_databaseptr();
    auto* enterprise = dynamic_cast<EnterpriseFileListDatabase*>(database.get());
    if (!BASE_CHECK(enterprise)) {
        if (database) putback_databaseptr(database);
        return 3;
    }
    FileItems items;
    const int query = enterprise->query_cache_items_by_fid(fid, count, items);
    BASE_CHECK(query == 0);
    has_more = static_cast<int>(items.size()) == count;
    int indexed = 0;
    if (!items.empty()) {
        const auto last = items.back().get_optional<std::int64_t>("fs_id");
        if (last) last_fid = *last;
        indexed = enterprise->add_full_text_search_cache_items(items);
        BASE_CHECK(indexed == 0);
    }
    putback_databaseptr(database);
    if (indexed != 0 || (query != 0 && items.empty())) return 3;
    return 0;
}

int EnterpriseFileListDatabasePool::update_fts_cache_to_v2() {
    return enterprise_operation([](EnterpriseFileListDatabase& db) {
        const int code = db.update_fts_cache_to_v2();
        return code == kDone ? 0 : code;
    });
}

int EnterpriseFileListDatabasePool::update_group_1st_sync(const std::string& id_role) {
    return enterprise_operation([&](EnterpriseFileListDatabase& db) { return db.update_group_1st_sync(id_role); });
}

int EnterpriseFileListDatabasePool::group_sync_cursor_count(int& count) {
    return enterprise_operation([&](EnterpriseFileListDatabase& db) { return db.group_sync_cursor_count(count); });
}

int EnterpriseFileListDatabasePool::select_group_sync_cursor(int index, std::string& cursor, int& sync_count,
                                                             int& null_cursor_cycle, std::string& path) {
    return enterprise_operation([&](EnterpriseFileListDatabase& db) {
        return db.select_group_sync_cursor(index, cursor, sync_count, null_cursor_cycle, path);
    });
}

int EnterpriseFileListDatabasePool::add_group_sync_cursor(const std::string& path, const std::string& cursor,
                                                          int sync_count, int null_cursor_cycle) {
    return enterprise_operation([&](EnterpriseFileListDatabase& db) {
        return db.add_group_sync_cursor(path, cursor, sync_count, null_cursor_cycle);
    });
}

int EnterpriseFileListDatabasePool::clear_group(const std::string& path) {
    return enterprise_operation([&](EnterpriseFileListDatabase& db) { return db.clear_group(path); });
}

int EnterpriseFileListDatabasePool::select_category_file_items(const std::string& path, int start, int count,
                                                               FileListSortType sort, int category, bool descending,
                                                               FileItems& items, int& out_count) {
    return enterprise_operation([&](EnterpriseFileListDatabase& db) {
        return db.select_category_file_items(path, start, count, sort, category, descending, items, &out_count);
    });
}

}  // namespace filelist
