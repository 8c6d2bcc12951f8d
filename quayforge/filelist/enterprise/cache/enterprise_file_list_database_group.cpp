// Shared-folder groups, the name index upkeep and the search of the enterprise cache.
#include <boost/property_tree/ptree.hpp>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "base/internal_log.h"
#include "base/util/cookie_domain.h"
#include "base/util/ptree_json.h"
#include "quayforge/filelist/enterprise/cache/enterprise_file_list_database.h"
#include "quayforge/filelist/filelist_cache/file_cache_schema.h"

namespace filelist {

namespace {

constexpr int kRow = 100;
constexpr int kDone = 101;

// The filters of one search page, read from the options text.
struct SearchOptions {
    std::string scope = "/";
    bool is_all = true;
    std::int64_t small_category = 0, large_category = 9999;
    std::int64_t small_dir = 0, large_dir = 1;
    std::int64_t start_time = 0, end_time = 9999999999LL;
};

bool parse_options(const std::string& text, SearchOptions& options) {
    boost::property_tree::ptree tree;
    if (!base::util::read_json_bounded(text, tree)) return false;
    try {
        options.scope = tree.get<std::string>("parent_path", "/");
        const std::string all = tree.get<std::string>("is_all", "true");
        options.is_all = !(all == "false" || all == "0");
        const auto category = tree.get_optional<std::int64_t>("category");
        if (category && *category >= 1) options.small_category = options.large_category = *category;
        const auto dir = tree.get_optional<std::int64_t>("dir");
        if (dir) options.small_dir = options.large_dir = *dir;
        const auto start = tree.get_optional<std::int64_t>("start_time");
        const auto end = tree.get_optional<std::int64_t>("end_time");
        if (start && end && *start >= 1 && *start < *end) {
            options.start_time = *start;
            options.end_time = *end;
        }
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "EnterpriseFileListDatabase::search_file_items options[%s]",
                     error.what());
        return false;
    }
    return true;
}

std::string fts_query(const std::string& key_word) {
    std::string escaped = key_word;
    base::util::sqlite_escape(escaped);
    std::string query = "\"";
    for (const char c : escaped) {
        if (c == '"') query += '"';
        query += c;
    }
    return query + "\"*";
}

int bind_search(base::database::SqliteStatement& statement, const std::string& query, int start, int count,
                const SearchOptions& options, bool scoped) {
    int code = statement.bind_string(":keyword", query.c_str());
    if (code == 0) code = statement.bind_int32(":start_index", start);
    if (code == 0) code = statement.bind_int32(":total_count", count);
    if (code == 0) code = statement.bind_int64(":start_time", options.start_time);
    if (code == 0) code = statement.bind_int64(":end_time", options.end_time);
    if (code == 0) code = statement.bind_int64(":small_category", options.small_category);
    if (code == 0) code = statement.bind_int64(":large_category", options.large_category);
    if (code == 0) code = statement.bind_int64(":small_dir", options.small_dir);
    if (code == 0) code = statement.bind_int64(":large_dir", options.large_dir);
    if (code == 0 && scoped) code = statement.bind_string(":parent_path", options.scope.c_str());
    return code;
}

}  // namespace

int EnterpriseFileListDatabase::update_group_1st_sync(const std::string& id_role) {
    int code = _group_stale_delete->bind_string(":id_role", id_role.c_str());
    if (code == 0) code = _group_stale_delete->exec();
    _group_stale_delete->reset();
    if (code == kDone) return 0;
    BASE_CHECK(false);
    return code;
}

int EnterpriseFileListDatabase::group_sync_cursor_count(int& count) {
    if (!BASE_CHECK(_group_count)) return 1;
    _group_count->reset();
    int code = _group_count->exec();
    std::int32_t value = 0;
    if (code == kRow) code = _group_count->get_int32("cnt", value);
    _group_count->reset();
    if (!BASE_CHECK(code == 0)) return code;
    count = value;
    return 0;
}

int EnterpriseFileListDatabase::select_group_sync_cursor(int index, std::string& cursor, int& sync_count,
                                                         int& null_cursor_cycle, std::string& path) {
    if (!BASE_CHECK(_group_by_index)) return 1;
    int code = _group_by_index->bind_int32(":start_index", index);
    if (code == 0) code = _group_by_index->exec();
    if (code == kRow) {
        std::int32_t count = 0, cycle = 0;
        code = _group_by_index->get_string("path", path);
        if (code == 0) code = _group_by_index->get_string("cursor", cursor);
        if (code == 0) code = _group_by_index->get_int32("sync_count", count);
        if (code == 0) code = _group_by_index->get_int32("null_cursor_cycle", cycle);
        sync_count = count;
        null_cursor_cycle = cycle;
    }
    _group_by_index->reset();
    BASE_CHECK(code == 0);
    return code;
}

int EnterpriseFileListDatabase::add_group_sync_cursor(const std::string& path, const std::string& cursor,
                                                      int sync_count, int null_cursor_cycle) {
    int code = _group_cursor_update->bind_string(":cursor", cursor.c_str());
    if (code == 0) code = _group_cursor_update->bind_int32(":sync_count", sync_count);
    if (code == 0) code = _group_cursor_update->bind_int32(":null_cursor_cycle", null_cursor_cycle);
    if (code == 0) code = _group_cursor_update->bind_string(":server_path", path.c_str());
    if (code == 0) code = _group_cursor_update->exec();
    _group_cursor_update->reset();
    if (code == kDone) return 0;
    BASE_CHECK(false);
    return code;
}

int EnterpriseFileListDatabase::clear_group(const std::string& path) {
    if (!BASE_CHECK(_connection) || !BASE_CHECK(_group_content_delete)) return 1;
    int code = _connection->begin_write_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListDatabase::clear begin_write_transaction fail[%d]", code);
        return code;
    }
    code = _connection->execute_sql("DELETE FROM full_text_search_file_v2");
    if (code == 0) {
        std::string group = path;
        while (group.size() > 1 && group.back() == '/') group.pop_back();
        std::string parent;
        std::string name;
        if (split_server_path(group, parent, name) != 0) parent = group;
        const SubtreeRange range = subtree_range(group);
        code = _group_content_delete->bind_string(":low", range.low.c_str());
        if (code == 0) code = _group_content_delete->bind_string(":high", range.high.c_str());
        if (code == 0) code = _group_content_delete->bind_string(":parent_path", parent.c_str());
        if (code == 0) code = _group_content_delete->bind_string(":server_filename", name.c_str());
        if (code == 0) code = _group_content_delete->exec();
        _group_content_delete->reset();
        if (code == kDone) code = 0;
    }
    return finish(code, "EnterpriseFileListDatabase::clear_group");
}

int EnterpriseFileListDatabase::query_cache_items_by_fid(std::int64_t fid, int count, FileItems& items) {
    items.clear();
    int code = _connection->begin_read_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListDatabase::query_cache_items_by_fid begin_read_transaction fail[%d]",
                     code);
        return code;
    }
    code = _batch_by_fid->bind_int64(":fid", fid);
    if (code == 0) code = _batch_by_fid->bind_int32(":total_count", count);
    BASE_CHECK(code == 0);
    if (code == 0) code = enum_file_items(items, *_batch_by_fid);
    _batch_by_fid->reset();
    if (code != 0) {
        _connection->rollback_transaction();
        return code;
    }
    if (_connection->commit_transaction() != 0) _connection->rollback_transaction();
    return 0;
}

int EnterpriseFileListDatabase::insert_or_replace_fts_item(const FileItem& item) {
    if (!BASE_CHECK(!item.empty())) return 8;
    std::int64_t fid = 0;
    std::string path;
    try {
        fid = item.get<std::int64_t>("fs_id");
        path = item.get<std::string>("server_path");
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "EnterpriseFileListDatabase::insert_or_replace_fts_item error[%s]",
                     error.what());
        return 2;
    }
    std::string parent;
    std::string name;
    if (split_server_path(path, parent, name) != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "EnterpriseFileListDatabase::insert_or_replace_fts_item split_server_path fail[%s]", path.c_str());
        return 0;
    }
    int code = _fts_upsert->bind_int64(":rowid", fid);
    if (code == 0) code = _fts_upsert->bind_string(":parent_path", parent.c_str());
    if (code == 0) code = _fts_upsert->bind_string(":server_filename", name.c_str());
    if (code == 0) code = _fts_upsert->exec();
    _fts_upsert->reset();
    if (code == kDone) return 0;
    BASE_CHECK(false);
    return 3;
}

int EnterpriseFileListDatabase::add_full_text_search_cache_items(const FileItems& items) {
    int code = _connection->begin_write_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "EnterpriseFileListDatabase::add_full_text_search_cache_items begin_write_transaction fail[%d]",
                     code);
        return code;
    }
    for (const FileItem& item : items) {
        if (!BASE_CHECK(!item.empty())) continue;
        const int result = insert_or_replace_fts_item(item);
        if (result != 0 && result != kDone) {
            code = result;
            break;
        }
    }
    return finish(code, "EnterpriseFileListDatabase::add_full_text_search_cache_items");
}

int EnterpriseFileListDatabase::update_fts_cache_to_v2() {
    if (!BASE_CHECK(_connection)) return 1;
    if (!_connection->table_existed("full_text_search_file")) return 0;
    const int code = _connection->execute_sql(
        " BEGIN IMMEDIATE TRANSACTION; DROP TABLE IF EXISTS full_text_search_file; DROP TRIGGER IF EXISTS "
        "tr_insert_for_full_text_search_file; DROP TRIGGER IF EXISTS tr_delete_for_full_text_search_file; COMMIT "
        "TRANSACTION; ");
    if (code != 0) {
        // The pooled connection never keeps a transaction open.
        (void)_connection->execute_sql("ROLLBACK TRANSACTION");
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "update_fts_cache_to_v2 fail, err: %d", code);
    }
    return code;
}

int EnterpriseFileListDatabase::search_file_items(const std::string& search_extra, const std::string& key_word,
                                                  int start, int count, FileItems& items, bool& has_more) {
    if (!BASE_CHECK(_connection && !search_extra.empty() && !key_word.empty() && count >= 1 && start >= 0)) return 1;
    const std::string query = fts_query(key_word);
    SearchOptions options;
    // Options that do not read leave the loop alone and return no rows.
    if (!parse_options(search_extra, options)) return 2;
    int code = _connection->begin_read_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileListDatabase::search_file_items begin_read_transaction fail[%d]",
                     code);
        return code;
    }
    has_more = false;
    const bool scoped = !(options.scope == "/" && !options.is_all);
    Statement& statement = scoped ? *_family_statement : *_root_search;
    code = bind_search(statement, query, start, count, options, scoped);
    BASE_CHECK(code == 0);
    if (code == 0) code = enum_file_items(items, statement);
    statement.reset();
    if (code == 0) has_more = get_search_has_more(query, start, count, search_extra);
    if (_connection->commit_transaction() != 0) _connection->rollback_transaction();
    return code;
}

bool EnterpriseFileListDatabase::get_search_has_more(const std::string& query, int start, int count,
                                                     const std::string& search_extra) {
    SearchOptions options;
    if (!parse_options(search_extra, options)) return false;
    const bool scoped = !(options.scope == "/" && !options.is_all);
    const std::string text = std::string("SELECT count(*) as cnt FROM (") +
                             (scoped ? STR_SQL_ENTERPRISE_SCOPED_SEARCH : STR_SQL_ENTERPRISE_ROOT_SEARCH) + ")";
    Statement counting(_connection);
    int code = counting.prepare(text.c_str());
    if (code == 0) code = bind_search(counting, query, start, count + 1, options, scoped);
    if (code == 0) code = counting.exec();
    std::int32_t found = 0;
    if (code == kRow) code = counting.get_int32("cnt", found);
    counting.close();
    if (!BASE_CHECK(code == 0)) return false;
    return found > count;
}

}  // namespace filelist
