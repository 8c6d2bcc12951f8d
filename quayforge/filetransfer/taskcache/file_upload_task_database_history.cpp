#include <cinttypes>
#include <cstdio>
#include <exception>
#include <string>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "base/internal_log.h"
#include "base/util/cookie_domain.h"
#include "base/util/path_names.h"
#include "base/util/ptree_json.h"
#include "quayforge/filetransfer/taskcache/file_upload_task_database.h"

namespace filetransfer {

namespace {

constexpr int kDone = 101;
constexpr int kRow = 100;

const char* const kHistoryColumns =
    "SELECT server_path, local_path, file_size, isdir, error_code, op_starttime, op_endtime, cmd_type, "
    "local_root_path, batch_id, trans_id, root_trans_id, reserved1 FROM upload_history_file";

// Reads the search condition within bounds; throws on text that is not a JSON object.
boost::property_tree::ptree read_condition(const std::string& condition) {
    boost::property_tree::ptree tree;
    std::string error;
    if (!base::util::read_json_bounded(condition, tree, &error)) throw std::runtime_error(error);
    return tree;
}

// A row of the history as the host reads it; `page` rows name the file by its server path
// and carry the cache path, search rows name it by the local path.
int read_history_row(base::database::SqliteStatement& statement, bool page, boost::property_tree::ptree& row) {
    std::string server, local, root, batch, trans, root_trans, cache;
    int64_t size = 0, start = 0, end = 0;
    int32_t is_dir = 0, error = 0, cmd_type = 0;
    int code = 0;
    const std::pair<const char*, std::string*> texts[] = {
        {"server_path", &server}, {"local_path", &local}, {"local_root_path", &root}, {"batch_id", &batch},
        {"trans_id", &trans},     {"root_trans_id", &root_trans}, {"reserved1", &cache}};
    for (const auto& text : texts) {
        if (code == 0) code = statement.get_string(text.first, *text.second);
    }
    if (code == 0) code = statement.get_int64("file_size", size);
    if (code == 0) code = statement.get_int64("op_starttime", start);
    if (code == 0) code = statement.get_int64("op_endtime", end);
    if (code == 0) code = statement.get_int32("isdir", is_dir);
    if (code == 0) code = statement.get_int32("error_code", error);
    if (code == 0) code = statement.get_int32("cmd_type", cmd_type);
    if (code != 0) return code;
    row.put("server_path", server);
    if (page) row.put("name", base::util::get_server_file_name(server));
    row.put("local_path", local);
    if (!page) row.put("name", base::util::get_file_name(local));
    row.put("file_size", std::to_string(size));
    row.put("is_dir", std::to_string(is_dir));
    row.put("op_starttime", std::to_string(start));
    row.put("op_endtime", std::to_string(end));
    row.put("cmd_type", std::to_string(cmd_type));
    row.put("local_root_path", root);
    row.put("batch_id", batch);
    row.put("trans_id", trans);
    row.put("root_trans_id", root_trans);
    if (page) row.put("online_cache_path", cache);
    row.put("error_code", std::to_string(error));
    row.put("is_download", "0");
    return 0;
}

}  // namespace

int FileUploadTaskDatabase::select_upload_history_items(const std::string& root_id, long long end_time, int count,
                                                        boost::property_tree::ptree& rows, int& total) {
    (void)select_upload_history_items_from_mac_client(root_id, end_time, count, rows, total);
    Statement counter(_connection);
    int code = counter.prepare("SELECT count(root_trans_id) as cnt FROM upload_history_file where "
                               "root_trans_id=:root_trans_id");
    if (code == 0) code = counter.bind_string(":root_trans_id", root_id.c_str());
    if (code == 0) code = counter.exec() == kRow ? 0 : 1;
    int32_t found = 0;
    if (code == 0) code = counter.get_int32("cnt", found);
    if (!BASE_CHECK(code == 0)) return code;
    total += found;
    if (count < 1) return 0;
    Statement page(_connection);
    code = page.prepare((std::string(kHistoryColumns) +
                         " where root_trans_id=:root_trans_id and op_endtime<=:op_endtime order by op_endtime DESC "
                         "limit :start_index, :total_count")
                            .c_str());
    if (code == 0) code = page.bind_string(":root_trans_id", root_id.c_str());
    if (code == 0) code = page.bind_int64(":op_endtime", end_time);
    if (code == 0) code = page.bind_int32(":start_index", 0);
    if (code == 0) code = page.bind_int32(":total_count", count);
    if (!BASE_CHECK(code == 0)) return code;
    while ((code = page.exec()) == kRow) {
        boost::property_tree::ptree row;
        const int read = read_history_row(page, true, row);
        if (!BASE_CHECK(read == 0)) return read;
        rows.push_back(std::make_pair(std::string(), row));
    }
    if (!BASE_CHECK(code == kDone)) return code;
    return 0;
}

int FileUploadTaskDatabase::remove_upload_history_items(std::vector<std::string>& ids) {
    if (ids.empty()) return 0;
    int code = _connection->begin_write_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "FileUploadTaskDatabase::remove_upload_history_items begin_write_transaction fail[%d]", code);
        return code;
    }
    for (const std::string& id : ids) {
        code = delete_uploaded_item(id);
        if (code != kDone) {
            _connection->rollback_transaction();
            return code;
        }
        (void)delete_uploaded_item_from_mac_client(id);
    }
    code = _connection->commit_transaction();
    if (code != 0) _connection->rollback_transaction();
    return code;
}

int FileUploadTaskDatabase::delete_uploaded_item(const std::string& id) {
    int code = _delete_history->bind_string(":trans_id", id.c_str());
    if (code == 0) code = _delete_history->bind_string(":root_trans_id", id.c_str());
    if (code == 0) {
        while ((code = _delete_history->exec()) == kRow) {
        }
    }
    _delete_history->reset();
    return code;
}

int FileUploadTaskDatabase::clear_history_items() {
    int code = _connection->begin_write_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileUploadTaskDatabase::clear begin_write_transaction fail[%d]", code);
        return code;
    }
    code = _connection->execute_sql("DELETE FROM upload_history_file");
    if (code == 0) code = _connection->commit_transaction();
    if (code != 0) _connection->rollback_transaction();
    (void)clear_history_items_from_mac_client();
    return code;
}

int FileUploadTaskDatabase::search_upload_history_items(std::string condition, std::string key_word, int start,
                                                        int count, std::vector<boost::property_tree::ptree>& rows,
                                                        int* total) {
    if (!BASE_CHECK(total != nullptr && !condition.empty() && !key_word.empty() && count >= 1)) return 1;
    int code = _connection->begin_read_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "FileUploadTaskDatabase::search_upload_history_items begin_read_transaction fail[%d]", code);
        return code;
    }
    code = 1;
    struct EndTransaction {
        base::database::SqliteConnection& connection;
        int& code;
        ~EndTransaction() {
            if ((code == kRow || code == kDone) && connection.commit_transaction() == 0) return;
            connection.rollback_transaction();
        }
    } end{*_connection, code};
    std::string sub_sql;
    if (!BASE_CHECK(get_combind_search_sub_sql(condition, sub_sql))) return code = 1;
    std::string ext_sql, keyword_sql;
    std::vector<std::string> ext_patterns, keyword_patterns;
    if (!get_combind_search_ext_sql(condition, ext_sql, ext_patterns)) {
        ext_sql.clear();
        ext_patterns.clear();
    }
    if (!get_combind_search_keyword_sql(condition, keyword_sql, keyword_patterns, false)) {
        keyword_sql.clear();
        keyword_patterns.clear();
    }
    code = do_combind_search(start, count, sub_sql, keyword_sql, keyword_patterns, ext_sql, ext_patterns, rows);
    if (rows.empty()) {
        std::string second_sql;
        std::vector<std::string> second_patterns;
        if (get_combind_search_keyword_sql(condition, second_sql, second_patterns, true)) {
            code = do_combind_search(start, count, sub_sql, second_sql, second_patterns, ext_sql, ext_patterns, rows);
        }
    }
    *total = static_cast<int>(rows.size());
    return code;
}

bool FileUploadTaskDatabase::get_combind_search_sub_sql(const std::string& condition, std::string& sql) {
    sql.clear();
    try {
        const boost::property_tree::ptree tree = read_condition(condition);
        bool include_dir = false;
        if (auto flag = tree.get_optional<std::string>("include_dir")) {
            if (*flag == "true" || *flag == "1") {
                include_dir = true;
            } else if (*flag != "false" && *flag != "0") {
                throw std::runtime_error("include_dir is not a Boolean");
            }
        }
        if (!include_dir) sql = "isdir=0";
        auto ranges = tree.get_child_optional("time");
        if (ranges) {
            for (const auto& range : *ranges) {
                const long long from = range.second.get<long long>("from");
                const long long to = range.second.get<long long>("to");
                if (from >= to) continue;
                char text[160];
                std::snprintf(text, sizeof(text), "%s > %lld AND %s < %lld", "op_endtime", from, "op_endtime", to);
                if (!sql.empty()) sql += " AND ";
                sql += text;
            }
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileUploadTaskDatabase::get_combind_search_sub_sqlerror[%s]", e.what());
        sql.clear();
        return false;
    }
    return true;
}

// Terms are bound, never written into the SQL text: `server_path LIKE :eN ESCAPE '/'`.
bool FileUploadTaskDatabase::get_combind_search_ext_sql(const std::string& condition, std::string& sql,
                                                        std::vector<std::string>& patterns) {
    sql.clear();
    patterns.clear();
    try {
        const boost::property_tree::ptree tree = read_condition(condition);
        auto exts = tree.get_child_optional("file_ext");
        if (!exts) return true;
        for (const auto& ext : *exts) {
            const std::string value = ext.second.data();
            if (value.empty()) continue;
            if (!sql.empty()) sql += " OR ";
            sql += "server_path LIKE :e" + std::to_string(patterns.size()) + base::util::kSqliteLikeEscapeClause;
            patterns.push_back("%." + base::util::sqlite_like_escape(value));
        }
        if (!sql.empty()) sql = "(" + sql + ")";
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileUploadTaskDatabase::get_combind_search_ext_sqlerror[%s]", e.what());
        return false;
    }
    return true;
}

bool FileUploadTaskDatabase::get_combind_search_keyword_sql(const std::string& condition, std::string& sql,
                                                            std::vector<std::string>& patterns, bool second_set) {
    sql.clear();
    patterns.clear();
    const char* key = second_set ? "keyword1" : "keyword";
    try {
        const boost::property_tree::ptree tree = read_condition(condition);
        auto words = tree.get_child_optional(key);
        if (!words) {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS, "FileUploadTaskDatabase::get_combind_search_keyword_sql key[%s] not found",
                         key);
            return false;
        }
        for (const auto& word : *words) {
            const std::string value = word.second.data();
            if (value.empty()) continue;
            if (!sql.empty()) sql += " OR ";
            sql += "server_path LIKE :k" + std::to_string(patterns.size()) + base::util::kSqliteLikeEscapeClause;
            patterns.push_back(base::util::sqlite_like_contains(value));
        }
        if (!sql.empty()) sql = "(" + sql + ")";
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "%s", e.what());
        return false;
    }
    return true;
}

int FileUploadTaskDatabase::do_combind_search(int start, int count, const std::string& sub_sql,
                                              const std::string& keyword_sql,
                                              const std::vector<std::string>& keyword_patterns,
                                              const std::string& ext_sql, const std::vector<std::string>& ext_patterns,
                                              std::vector<boost::property_tree::ptree>& rows) {
    std::string terms;
    if (!keyword_sql.empty() && !ext_sql.empty()) {
        terms = ext_sql + " AND " + keyword_sql;
    } else {
        terms = keyword_sql.empty() ? ext_sql : keyword_sql;
    }
    std::string sql = kHistoryColumns;
    if (!terms.empty() && !sub_sql.empty()) {
        sql += " where (" + sub_sql + ") AND  " + terms;
    } else if (!terms.empty() || !sub_sql.empty()) {
        sql += " where " + (terms.empty() ? sub_sql : terms);
    }
    sql += " order by op_endtime DESC limit :start_index,:total_count";
    Statement statement(_connection);
    int code = statement.prepare(sql.c_str());
    if (!BASE_CHECK(code == 0)) return code;
    if (!terms.empty()) {
        for (size_t i = 0; i < keyword_patterns.size() && code == 0 && !keyword_sql.empty(); ++i) {
            code = statement.bind_string((":k" + std::to_string(i)).c_str(), keyword_patterns[i].c_str());
        }
        for (size_t i = 0; i < ext_patterns.size() && code == 0 && !ext_sql.empty(); ++i) {
            code = statement.bind_string((":e" + std::to_string(i)).c_str(), ext_patterns[i].c_str());
        }
    }
    if (code == 0) code = statement.bind_int32(":start_index", start);
    if (code == 0) code = statement.bind_int32(":total_count", count);
    if (!BASE_CHECK(code == 0)) return code;
    code = enum_upload_history_items(statement, rows);
    statement.reset();
    statement.close();
    return code;
}

int FileUploadTaskDatabase::enum_upload_history_items(base::database::SqliteStatement& statement,
                                                      std::vector<boost::property_tree::ptree>& rows) {
    int code = 0;
    while ((code = statement.exec()) == kRow) {
        boost::property_tree::ptree row;
        const int read = read_history_row(statement, false, row);
        if (!BASE_CHECK(read == 0)) return read;
        rows.push_back(std::move(row));
    }
    if (!BASE_CHECK(code == kDone)) return code;
    return kDone;
}

}  // namespace filetransfer
