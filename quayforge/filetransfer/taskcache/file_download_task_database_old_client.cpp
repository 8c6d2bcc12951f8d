#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "base/internal_log.h"
#include "base/platform/client_identity.h"
#include "base/util/atomic_file.h"
#include "base/util/digest.h"
#include "base/util/path_names.h"
#include "base/util/ptree_json.h"
#include "quayforge/core/utility_access.h"
#include "quayforge/filetransfer/taskcache/file_download_task_database.h"
#include "quayforge/filetransfer/taskcmd/composite_cmd.h"
#include "quayforge/filetransfer/taskcmd/share_file_download_cmd.h"
#include "quayforge/weburl/web_url_manager.h"

namespace filetransfer {

namespace {

constexpr int kDone = 101;
constexpr int kRow = 100;

std::string join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

boost::property_tree::ptree parse_json(const std::string& text) {
    boost::property_tree::ptree tree;
    std::string error;
    if (!base::util::read_json_bounded(text, tree, &error)) throw std::runtime_error(error);
    return tree;
}

bool to_bool(const std::string& text) {
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    throw std::runtime_error("not a boolean");
}

int clear_table(base::database::SqliteConnection& connection, const char* table, const char* fail_text) {
    if (!BASE_CHECK(connection.native_connection() != nullptr)) return 1;
    if (!connection.table_existed(table)) return 0;
    int code = connection.begin_write_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, fail_text, code);
        return code;
    }
    code = connection.execute_sql((std::string("DELETE FROM ") + table).c_str());
    if (code == 0) code = connection.commit_transaction();
    if (code != 0) connection.rollback_transaction();
    return code;
}

// Folder rows (those other rows name as their root) become directory tasks; a file row
// under a folder takes the folder's cloud path (and, when asked, its batch) as its root.
void fold_into_directories(const std::vector<boost::shared_ptr<FileDownloadCmd>>& read,
                           const std::set<std::string>& roots, bool take_batch, std::vector<TaskCmdPtr>& items) {
    std::map<std::string, boost::shared_ptr<FileDownloadCmd>> by_trans;
    for (const auto& task : read) by_trans.emplace(task->get_trans_id(), task);
    for (const auto& task : read) {
        if (!task->get_trans_id().empty() && roots.count(task->get_trans_id()) != 0) {
            items.push_back(boost::make_shared<CompositeCmd>(task->get_cmd_id(), true, task->get_server_path(),
                                                             task->get_local_path(), task->get_size(),
                                                             task->get_cmd_type(), task->get_server_path(),
                                                             task->get_batch_id(), task->get_trans_id(), "0"));
            continue;
        }
        if (!task->get_root_trans_id().empty()) {
            auto root = by_trans.find(task->get_root_trans_id());
            if (BASE_CHECK(root != by_trans.end())) {
                task->set_root_path(root->second->get_server_path());
                if (take_batch) task->set_batch_id(root->second->get_batch_id());
            }
        }
        items.push_back(task);
    }
}

}  // namespace

int FileDownloadTaskDatabase::select_download_items_from_old_client(TaskList& items) {
    return select_download_items_from_mac_client(items);
}

int FileDownloadTaskDatabase::clear_download_items_from_old_client() { return clear_download_items_from_mac_client(); }

int FileDownloadTaskDatabase::select_download_history_items_from_old_client(const std::string& root_trans_id,
                                                                            long long op_endtime, int count,
                                                                            boost::property_tree::ptree& items,
                                                                            int& total) {
    return select_download_history_items_from_mac_client(root_trans_id, op_endtime, count, items, total);
}

int FileDownloadTaskDatabase::delete_downloaded_item_from_old_client(std::string trans_id) {
    return delete_downloaded_item_from_mac_client(trans_id);
}

int FileDownloadTaskDatabase::clear_history_items_from_old_client() { return clear_history_items_from_mac_client(); }

int FileDownloadTaskDatabase::select_download_items_from_mac_client(TaskList& items) {
    if (!BASE_CHECK(_connection->native_connection() != nullptr)) return 1;
    if (!_connection->table_existed("downloads")) return 0;
    Statement counter(_connection);
    int code = counter.prepare("SELECT count(trans_id) as cnt FROM downloads");
    if (!BASE_CHECK(code == 0)) return code;
    code = counter.exec();
    if (!BASE_CHECK(code == kRow)) return code;
    int32_t total = 0;
    code = counter.get_int32("cnt", total);
    if (!BASE_CHECK(code == 0)) return code;
    Statement rows(_connection);
    code = rows.prepare(
        "SELECT server_path, file_name, local_path, local_name, file_size, is_directory, error_code, add_time, "
        "task_update_time,root_file, dlink, dlink_context, md5, batch_id, transmitted_size, trans_id, root_trans_id "
        "FROM downloads order by add_time DESC limit :start_index,:total_count");
    if (code == 0) code = rows.bind_int32(":start_index", 0);
    if (code == 0) code = rows.bind_int32(":total_count", total);
    if (!BASE_CHECK(code == 0)) return code;
    std::vector<boost::shared_ptr<FileDownloadCmd>> read;
    std::set<std::string> roots;
    while ((code = rows.exec()) == kRow) {
        std::string server, file_name, local, local_name, dlink, context, md5, batch, trans, root_trans;
        int64_t size = 0, sent = 0;
        int32_t is_dir = 0;
        int read_code = rows.get_string("server_path", server);
        if (read_code == 0 && server.empty()) continue;
        const std::pair<const char*, std::string*> texts[] = {
            {"file_name", &file_name}, {"local_path", &local}, {"local_name", &local_name}, {"dlink", &dlink},
            {"md5", &md5},             {"dlink_context", &context}, {"batch_id", &batch}, {"trans_id", &trans},
            {"root_trans_id", &root_trans}};
        for (const auto& text : texts) {
            if (read_code == 0) read_code = rows.get_string(text.first, *text.second);
        }
        if (read_code == 0) read_code = rows.get_int64("file_size", size);
        if (read_code == 0) read_code = rows.get_int64("transmitted_size", sent);
        if (read_code == 0) read_code = rows.get_int32("is_directory", is_dir);
        if (!BASE_CHECK(read_code == 0)) return read_code;
        const std::string server_path = join(server, file_name);
        const std::string local_path = join(local, local_name);
        boost::shared_ptr<FileDownloadCmd> task;
        if (!context.empty()) {
            task = boost::make_shared<ShareFileDownloadCmd>(0, is_dir != 0, server_path, local_path, dlink, size, 2,
                                                            md5, server_path, batch, context, "");
        } else {
            task = boost::make_shared<FileDownloadCmd>(0, is_dir != 0, server_path, local_path, dlink, size, 1, md5,
                                                       server_path, batch, "0", -1);
        }
        task->set_last_error(0);
        task->set_status(FILE_TRANS_TASK_WAITING);
        task->set_trans_size(sent);
        task->set_finish_size(sent);
        task->set_trans_id(trans);
        task->set_root_trans_id(root_trans);
        if (!root_trans.empty()) roots.insert(root_trans);
        read.push_back(task);
    }
    fold_into_directories(read, roots, false, items);
    if (!BASE_CHECK(code == kDone)) return code;
    return 0;
}

int FileDownloadTaskDatabase::clear_download_items_from_mac_client() {
    return clear_table(*_connection, "downloads",
                       "FileDownloadTaskDatabase::clear_download_items_from_mac_client begin_write_transaction fail[%d]");
}

int FileDownloadTaskDatabase::select_download_history_items_from_mac_client(const std::string& root_trans_id,
                                                                            long long op_endtime, int count,
                                                                            boost::property_tree::ptree& items,
                                                                            int& total) {
    if (!BASE_CHECK(_connection->native_connection() != nullptr)) return 1;
    if (!_connection->table_existed("transmitted")) return 0;
    Statement counter(_connection);
    int code = counter.prepare(
        "SELECT count(root_trans_id) as cnt FROM transmitted where root_trans_id=:root_trans_id and original_type=2");
    if (code == 0) code = counter.bind_string(":root_trans_id", root_trans_id.c_str());
    if (!BASE_CHECK(code == 0)) return code;
    code = counter.exec();
    if (!BASE_CHECK(code == kRow)) return code;
    int32_t found = 0;
    code = counter.get_int32("cnt", found);
    if (!BASE_CHECK(code == 0)) return code;
    total = found;
    if (count < 1) return 0;
    Statement page(_connection);
    code = page.prepare(
        "SELECT file_name, server_path, local_name, local_path, file_size, is_directory, add_time, status_code, "
        "trans_id, root_trans_id FROM transmitted where root_trans_id=:root_trans_id and original_type=2 and "
        "add_time<=:add_time order by add_time DESC limit :start_index, :total_count");
    if (code == 0) code = page.bind_string(":root_trans_id", root_trans_id.c_str());
    if (code == 0) code = page.bind_int64(":add_time", op_endtime);
    if (code == 0) code = page.bind_int32(":start_index", 0);
    if (code == 0) code = page.bind_int32(":total_count", count);
    if (!BASE_CHECK(code == 0)) return code;
    while ((code = page.exec()) == kRow) {
        std::string file_name, server, local_name, local, trans, root_trans;
        int64_t size = 0, time = 0;
        int32_t is_dir = 0, status = 0;
        int read = page.get_string("server_path", server);
        if (read == 0 && !BASE_CHECK(!server.empty())) continue;
        const std::pair<const char*, std::string*> texts[] = {{"file_name", &file_name}, {"local_name", &local_name},
                                                              {"local_path", &local}, {"trans_id", &trans},
                                                              {"root_trans_id", &root_trans}};
        for (const auto& text : texts) {
            if (read == 0) read = page.get_string(text.first, *text.second);
        }
        if (read == 0) read = page.get_int64("file_size", size);
        if (read == 0) read = page.get_int64("add_time", time);
        if (read == 0) read = page.get_int32("is_directory", is_dir);
        if (read == 0) read = page.get_int32("status_code", status);
        if (!BASE_CHECK(read == 0)) return read;
        const std::string server_path = join(server, file_name);
        const std::string local_path = join(local, local_name);
        boost::property_tree::ptree item;
        item.put("server_path", server_path);
        item.put("local_path", local_path);
        item.put("name", base::util::get_file_name(local_path));
        item.put("file_size", std::to_string(size));
        item.put("is_dir", std::to_string(is_dir));
        item.put("op_starttime", "0");
        item.put("op_endtime", std::to_string(time));
        item.put("cmd_type", "0");
        item.put("server_root_path", server_path);
        item.put("batch_id", "");
        item.put("trans_id", trans);
        item.put("root_trans_id", root_trans);
        item.put("error_code", std::to_string(status));
        item.put("is_download", "1");
        items.push_back(std::make_pair(std::string(), item));
    }
    if (!BASE_CHECK(code == kDone)) return code;
    return 0;
}

int FileDownloadTaskDatabase::delete_downloaded_item_from_mac_client(const std::string& trans_id) {
    if (!BASE_CHECK(_connection->native_connection() != nullptr)) return 1;
    if (!_connection->table_existed("transmitted")) return 0;
    Statement remove(_connection);
    int code = remove.prepare("delete from transmitted where trans_id = :trans_id or root_trans_id = :root_trans_id");
    if (code == 0) code = remove.bind_string(":trans_id", trans_id.c_str());
    if (code == 0) code = remove.bind_string(":root_trans_id", trans_id.c_str());
    if (!BASE_CHECK(code == 0)) return code;
    while ((code = remove.exec()) == kRow) {
    }
    BASE_CHECK(code == kDone);
    return code;
}

int FileDownloadTaskDatabase::clear_history_items_from_mac_client() {
    return clear_table(*_connection, "transmitted",
                       "FileDownloadTaskDatabase::clear_history_items_from_mac_client begin_write_transaction fail[%d]");
}

int FileDownloadTaskDatabase::linux_store_path(const char* file_name, const char* operation, std::string& path) {
    path.clear();
    auto table = utility::get_web_url_manager();
    if (!BASE_CHECK(table)) return 1;
    const std::string uk = table->get_uk();
    // Without a user key the folder would be empty and the name would point elsewhere.
    if (uk.empty()) return 7;
    const std::string candidate = base::platform::get_personal_cache_data_dir(uk, "") + "/" + file_name;
    try {
        if (!boost::filesystem::exists(candidate)) return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "%s exception[%s]", operation, e.what());
        return 0;
    }
    path = candidate;
    return 0;
}

int FileDownloadTaskDatabase::select_download_items_from_linux_client(TaskList& items) {
    std::string path;
    const int located = linux_store_path("downloading.db", "select_download_items_from_linux_client", path);
    if (located != 0 || path.empty()) return located;
    try {
        const boost::property_tree::ptree tree = parse_json(read_whole(path));
        std::vector<boost::shared_ptr<FileDownloadCmd>> read;
        std::set<std::string> roots;
        for (const auto& entry : tree.get_child("download").get_child("files")) {
            const auto& e = entry.second;
            const bool find_children = to_bool(e.get<std::string>("is_find_children"));
            if (e.get<int>("level") == 2 && find_children) continue;
            std::string local = e.get<std::string>("server_save_local_path");
            const std::string server = e.get<std::string>("path");
            if (server.empty()) continue;
            if (local.empty()) {
                local = join(e.get<std::string>("fileSaveDirPath"), base::util::get_server_file_name(server));
            }
            const int64_t size = e.get<int64_t>("size");
            const int64_t done = e.get<int64_t>("download_size");
            const bool is_dir = to_bool(e.get<std::string>("is_dir"));
            const std::string batch = base::util::md5(std::string(is_dir ? "1" : "0") + "|" + local + "|" + server);
            auto task = boost::make_shared<FileDownloadCmd>(0, is_dir, server, local, "", size, 1,
                                                            e.get<std::string>("md5"), server, batch, "0", -1);
            task->set_last_error(0);
            task->set_status(FILE_TRANS_TASK_WAITING);
            task->set_trans_size(done);
            task->set_finish_size(done);
            task->set_trans_id(std::to_string(e.get<int>("id")));
            const auto root_id = e.get_optional<int>("root_id");
            task->set_root_trans_id(root_id ? std::to_string(*root_id) : std::string());
            if (root_id) roots.insert(std::to_string(*root_id));
            read.push_back(task);
        }
        fold_into_directories(read, roots, true, items);
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "select_download_items_from_linux_client exception[%s]", e.what());
    }
    return 0;
}

namespace {

int remove_store_file(const std::string& path, const char* operation) {
    try {
        boost::filesystem::remove(path);
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "%s exception[%s]", operation, e.what());
        return 1;
    }
    return 0;
}

}  // namespace

int FileDownloadTaskDatabase::clear_download_items_from_linux_client() {
    std::string path;
    const int located = linux_store_path("downloading.db", "clear_download_items_from_linux_client", path);
    if (located != 0 || path.empty()) return located;
    return remove_store_file(path, "clear_download_items_from_linux_client");
}

int FileDownloadTaskDatabase::select_download_history_items_from_linux_client(const std::string& root_trans_id,
                                                                              long long op_endtime, int count,
                                                                              boost::property_tree::ptree& items,
                                                                              int& total) {
    std::string path;
    const int located =
        linux_store_path("downloadCompleted.db", "select_download_history_items_from_linux_client", path);
    if (located != 0 || path.empty()) return located;
    int remaining = count;
    try {
        const boost::property_tree::ptree tree = parse_json(read_whole(path));
        for (const auto& member : tree) {
            const boost::property_tree::ptree entry = parse_json(member.second.data());
            const std::string server = entry.get<std::string>("serverPath");
            const std::string local = entry.get<std::string>("localPath");
            if (!BASE_CHECK(!local.empty())) continue;
            const int64_t end_ms = entry.get<int64_t>("completedTime");
            const std::string root = entry.get<std::string>("rootKey", "");
            boost::property_tree::ptree item;
            item.put("server_path", server);
            item.put("local_path", local);
            item.put("name", base::util::get_file_name(local));
            item.put("file_size", std::to_string(entry.get<int64_t>("size")));
            item.put("is_dir", to_bool(entry.get<std::string>("isDir")) ? "1" : "0");
            item.put("op_starttime", std::to_string(entry.get<int64_t>("beginTime") / 1000));
            item.put("op_endtime", std::to_string(end_ms / 1000));
            item.put("cmd_type", "0");
            item.put("server_root_path", server);
            item.put("batch_id", "");
            item.put("trans_id", member.first);
            item.put("root_trans_id", root);
            item.put("error_code", "0");
            item.put("is_download", "1");
            if (root != root_trans_id) continue;
            ++total;
            if (end_ms / 1000 > op_endtime) continue;
            if (remaining-- > 0) items.push_back(std::make_pair(std::string(), item));
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "select_download_history_items_from_linux_client exception[%s]",
                     e.what());
    }
    return 0;
}

int FileDownloadTaskDatabase::delete_downloaded_item_from_linux_client(const std::string& trans_id) {
    std::string path;
    const int located = linux_store_path("downloadCompleted.db", "delete_downloaded_item_from_linux_client", path);
    if (located != 0 || path.empty()) return located;
    try {
        boost::property_tree::ptree tree = parse_json(read_whole(path));
        for (auto it = tree.begin(); it != tree.end();) {
            const boost::property_tree::ptree entry = parse_json(it->second.data());
            if (it->first == trans_id || entry.get<std::string>("rootKey", "") == trans_id) {
                it = tree.erase(it);
            } else {
                ++it;
            }
        }
        if (!base::util::replace_file_atomically(path, base::util::convert_ptree_to_string(tree))) {
            throw std::runtime_error("write failed");
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "delete_downloaded_item_from_linux_client exception[%s]", e.what());
    }
    return 0;
}

int FileDownloadTaskDatabase::clear_history_items_from_linux_client() {
    std::string path;
    const int located = linux_store_path("downloadCompleted.db", "clear_history_items_from_linux_client", path);
    if (located != 0 || path.empty()) return located;
    return remove_store_file(path, "clear_history_items_from_linux_client");
}

}  // namespace filetransfer
