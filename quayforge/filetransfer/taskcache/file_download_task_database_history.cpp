#include <cstdio>
#include <exception>
#include <string>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "base/internal_log.h"
#include "base/util/cookie_domain.h"
#include "base/util/path_names.h"
#include "base/util/ptree_json.h"
#include "quayforge/filetransfer/taskcache/file_download_task_database.h"

namespace filetransfer {

namespace {

constexpr int kDone = 101;
constexpr int kRow = 100;

const char* const kHistoryColumns =
    "SELECT server_path, local_path, file_size, isdir, error_code, op_starttime, op_endtime, cmd_type, "
    "server_root_path, batch_id, trans_id, root_trans_id";

boost::property_tree::ptree read_condition(const std::string& condition) {
    boost::property_tree::ptree tree;
    std::string error;
    if (!base::util::read_json_bounded(condition, tree, &error)) throw std::runtime_error(error);
    return tree;
}

// One history row as the host reads it; the paged listing adds the co-work space id.
int read_history_row(base::database::SqliteStatement& statement, bool with_cowork, boost::property_tree::ptree& item) {
    std::string server, local, root, batch, trans, root_trans, cowork;
    int64_t size = 0, start = 0, end = 0;
    int32_t is_dir = 0, error = 0, cmd_type = 0;
    int code = 0;
    const std::pair<const char*, std::string*> texts[] = {{"server_path", &server},  {"local_path", &local},
                                                          {"server_root_path", &root}, {"batch_id", &batch},
                                                          {"trans_id", &trans},      {"root_trans_id", &root_trans}};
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
    if (with_cowork && statement.get_string("reserved3", cowork) != 0) cowork.clear();
    item.put("server_path", server);
    item.put("local_path", local);
    item.put("name", base::util::get_file_name(local));
    item.put("file_size", std::to_string(size));
    item.put("is_dir", std::to_string(is_dir));
    item.put("op_starttime", std::to_string(start));
    item.put("op_endtime", std::to_string(end));
    item.put("cmd_type", std::to_string(cmd_type));
    item.put("server_root_path", root);
    item.put("batch_id", batch);
    item.put("trans_id", trans);
    item.put("root_trans_id", root_trans);
    item.put("error_code", std::to_string(error));
    if (!cowork.empty()) item.put("cowork_id", cowork);
    item.put("is_download", "1");
    return 0;
}

}  // namespace

int FileDownloadTaskDatabase::select_download_history_items(const std::string& root_trans_id, long long op_endtime,
                                                            int count, boost::property_tree::ptree& items,
                                                            int& total_count, const std::string& enterprise_id) {
    if (enterprise_id == "0") {
        (void)select_download_history_items_from_mac_client(root_trans_id, op_endtime, count, items, total_count);
    }
    Statement counter(_connection);
    int code = counter.prepare(
        "SELECT count(root_trans_id) as cnt FROM download_history_file where root_trans_id=:root_trans_id");
    if (code == 0) code = counter.bind_string(":root_trans_id", root_trans_id.c_str());
    if (!BASE_CHECK(code == 0)) return code;
    code = counter.exec();
    if (!BASE_CHECK(code == kRow)) return code;
    int32_t found = 0;
    code = counter.get_int32("cnt", found);
    if (!BASE_CHECK(code == 0)) return code;
    total_count += found;
    if (count < 1) return 0;
    Statement page(_connection);
    code = page.prepare((std::string(kHistoryColumns) +
                         ", reserved3 FROM download_history_file where root_trans_id=:root_trans_id and "
                         "op_endtime<=:op_endtime order by op_endtime DESC limit :start_index, :total_count")
                            .c_str());
    if (code == 0) code = page.bind_string(":root_trans_id", root_trans_id.c_str());
    if (code == 0) code = page.bind_int64(":op_endtime", op_endtime);
    if (code == 0) code = page.bind_int32(":start_index", 0);
    if (code == 0) code = page.bind_int32(":total_count", count);
    if (!BASE_CHECK(code == 0)) return code;
    while ((code = page.exec()) == kRow) {
        boost::property_tree::ptree item;
        const int read = read_history_row(page, true, item);
        if (!BASE_CHECK(read == 0)) return read;
        items.push_back(std::make_pair(std::string(), item));
    }
    if (!BASE_CHECK(code == kDone)) return code;
    return 0;
}

int FileDownloadTaskDatabase::search_localpath_download_history_items(const std::string& server_path,
                                                                      std::string& local_path) {
    if (!BASE_CHECK(!server_path.empty())) return 1;
    Statement select(_connection);
    int code = select.prepare(
        "SELECT local_path FROM download_history_file where server_path = :server_path order by op_endtime DESC");
    if (code == 0) code = select.bind_string(":server_path", server_path.c_str());
    if (!BASE_CHECK(code == 0)) return code;
    code = select.exec();
    if (!BASE_CHECK(code == kRow)) return code;
    return select.get_string("local_path", local_path);
}

int FileDownloadTaskDatabase::remove_download_history_items(std::vector<std::string> ids,
                                                            const std::string& enterprise_id) {
    if (!BASE_CHECK(_connection->native_connection() != nullptr)) return 1;
    int code = _connection->begin_write_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "FileDownloadTaskDatabase::remove_download_history_items begin_write_transaction fail[%d]", code);
        return code;
    }
    if (ids.empty()) {
        _connection->rollback_transaction();
        return 0;
    }
    for (const std::string& id : ids) {
        code = delete_downloaded_item(id);
        if (code != kDone) {
            _connection->rollback_transaction();
            return code;
        }
        if (enterprise_id == "0") (void)delete_downloaded_item_from_mac_client(id);
    }
    code = _connection->commit_transaction();
    if (code != 0) _connection->rollback_transaction();
    return code;
}

int FileDownloadTaskDatabase::delete_downloaded_item(const std::string& trans_id) {
    int code = _delete_history->bind_string(":trans_id", trans_id.c_str());
    if (code == 0) code = _delete_history->bind_string(":root_trans_id", trans_id.c_str());
    if (!BASE_CHECK(code == 0)) {
        _delete_history->reset();
        return code;
    }
    while ((code = _delete_history->exec()) == kRow) {
    }
    BASE_CHECK(code == kDone);
    _delete_history->reset();
    return code;
}

int FileDownloadTaskDatabase::clear_history_items() {
    if (!BASE_CHECK(_connection->native_connection() != nullptr)) return 1;
    int code = _connection->begin_write_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileDownloadTaskDatabase::clear begin_write_transaction fail[%d]", code);
        return code;
    }
    code = _connection->execute_sql("DELETE FROM download_history_file");
    if (code == 0) code = _connection->commit_transaction();
    if (code != 0) _connection->rollback_transaction();
    (void)clear_history_items_from_mac_client();
    return code;
}

int FileDownloadTaskDatabase::search_download_history_items(std::string conditions, std::string, int start,
                                                            int count, std::vector<boost::property_tree::ptree>& items,
                                                            int* found_count) {
    if (!BASE_CHECK(_connection->native_connection() != nullptr && found_count != nullptr && !conditions.empty() &&
                    count > 0)) {
        return 1;
    }
    int code = _connection->begin_read_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "FileDownloadTaskDatabase::search_download_history_items begin_read_transaction fail[%d]", code);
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
    if (!BASE_CHECK(get_combind_search_sub_sql(conditions, sub_sql))) return code = 1;
    std::string ext_sql, keyword_sql;
    std::vector<std::string> ext_patterns, keyword_patterns;
    if (!get_combind_search_ext_sql(conditions, ext_sql, ext_patterns)) ext_sql.clear();
    if (!get_combind_search_keyword_sql(conditions, keyword_sql, keyword_patterns, false)) keyword_sql.clear();
    code = do_combind_search(start, count, sub_sql, keyword_sql, keyword_patterns, ext_sql, ext_patterns, items);
    if (items.empty()) {
        std::string second_sql;
        std::vector<std::string> second_patterns;
        if (get_combind_search_keyword_sql(conditions, second_sql, second_patterns, true)) {
            code = do_combind_search(start, count, sub_sql, second_sql, second_patterns, ext_sql, ext_patterns, items);
        }
    }
    *found_count = static_cast<int>(items.size());
    return code;
}

bool FileDownloadTaskDatabase::get_combind_search_sub_sql(const std::string& conditions, std::string& sql) {
    sql.clear();
    try {
        const boost::property_tree::ptree tree = read_condition(conditions);
        bool include_dir = false;
        if (auto flag = tree.get_optional<std::string>("include_dir")) {
            if (*flag == "true" || *flag == "1") {
                include_dir = true;
            } else if (*flag != "false" && *flag != "0") {
                throw std::runtime_error("include_dir is not a Boolean");
            }
        }
        if (!include_dir) sql = "isdir=0";
        if (auto ranges = tree.get_child_optional("time")) {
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
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileDownloadTaskDatabase::get_combind_search_sub_sqlerror[%s]",
                     e.what());
        sql.clear();
        return false;
    }
    return true;
}

// Terms are bound, never written into the SQL text: `server_path LIKE :eN ESCAPE '/'`.
bool FileDownloadTaskDatabase::get_combind_search_ext_sql(const std::string& conditions, std::string& sql,
                                                          std::vector<std::string>& patterns) {
    sql.clear();
    patterns.clear();
    try {
        const boost::property_tree::ptree tree = read_condition(conditions);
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
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileDownloadTaskDatabase::get_combind_search_ext_sqlerror[%s]",
                     e.what());
        return false;
    }
    return true;
}

bool FileDownloadTaskDatabase::get_combind_search_keyword_sql(const std::string& conditions, std::string& sql,
                                                              std::vector<std::string>& patterns,
                                                              bool use_second_keywords) {
    sql.clear();
    patterns.clear();
    const char* key = use_second_keywords ? "keyword1" : "keyword";
    try {
        const boost::property_tree::ptree tree = read_condition(conditions);
        auto words = tree.get_child_optional(key);
        if (!words) {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS,
                         "FileDownloadTaskDatabase::get_combind_search_keyword_sql key[%s] not found", key);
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
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileDownloadTaskDatabase::get_combind_search_keyword_sql error[%s]",
                     e.what());
        return false;
    }
    return true;
}

int FileDownloadTaskDatabase::do_combind_search(int start, int count, const std::string& sub_sql,
                                                const std::string& keyword_sql,
                                                const std::vector<std::string>& keyword_patterns,
                                                const std::string& ext_sql,
                                                const std::vector<std::string>& ext_patterns,
                                                std::vector<boost::property_tree::ptree>& items) {
    std::string filter;
    if (!keyword_sql.empty() && !ext_sql.empty()) {
        filter = ext_sql + " AND " + keyword_sql;
    } else {
        filter = keyword_sql.empty() ? ext_sql : keyword_sql;
    }
    std::string sql = std::string(kHistoryColumns) + " FROM download_history_file";
    if (!filter.empty() && !sub_sql.empty()) {
        sql += " where (" + sub_sql + ") AND  " + filter;
    } else if (!filter.empty() || !sub_sql.empty()) {
        sql += " where " + (filter.empty() ? sub_sql : filter);
    }
    sql += " order by op_endtime DESC limit :start_index,:total_count";
    Statement statement(_connection);
    int code = statement.prepare(sql.c_str());
    if (!BASE_CHECK(code == 0)) return code;
    for (size_t i = 0; i < keyword_patterns.size() && code == 0 && !keyword_sql.empty(); ++i) {
        code = statement.bind_string((":k" + std::to_string(i)).c_str(), keyword_patterns[i].c_str());
    }
    for (size_t i = 0; i < ext_patterns.size() && code == 0 && !ext_sql.empty(); ++i) {
        code = statement.bind_string((":e" + std::to_string(i)).c_str(), ext_patterns[i].c_str());
    }
    if (code == 0) code = statement.bind_int32(":start_index", start);
    if (code == 0) code = statement.bind_int32(":total_count", count);
    if (!BASE_CHECK(code == 0)) return code;
    return enum_download_history_items(statement, items);
}

int FileDownloadTaskDatabase::enum_download_history_items(base::database::SqliteStatement& statement,
                                                          std::vector<boost::property_tree::ptree>& items) {
    int code = 0;
    while ((code = statement.exec()) == kRow) {
        boost::property_tree::ptree item;
        const int read = read_history_row(statement, false, item);
        if (!BASE_CHECK(read == 0)) return read;
        items.push_back(std::move(item));
    }
    if (!BASE_CHECK(code == kDone)) return code;
    return kDone;
}

}  // namespace filetransfer
