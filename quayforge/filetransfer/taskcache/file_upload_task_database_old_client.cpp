#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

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
#include "quayforge/filetransfer/taskcache/file_upload_task_database.h"
#include "quayforge/filetransfer/taskcmd/composite_cmd.h"
#include "quayforge/filetransfer/taskcmd/file_upload_cmd.h"
#include "quayforge/weburl/web_url_manager.h"

namespace filetransfer {

namespace {

constexpr int kDone = 101;
constexpr int kRow = 100;

std::string join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

boost::shared_ptr<FileUploadCmd> old_upload(bool is_dir, const std::string& server, const std::string& local,
                                            int64_t size, uint32_t sequence, const std::string& root,
                                            const std::string& batch) {
    return boost::make_shared<FileUploadCmd>(0, is_dir, server, local, server, size, 0, FILE_UPLOAD_CMD_NORMAL,
                                             sequence, root, "", batch, "0");
}

boost::shared_ptr<CompositeCmd> old_folder(const std::string& server, const std::string& local, int64_t size,
                                           const std::string& batch, const std::string& trans_id) {
    return boost::make_shared<CompositeCmd>(0, true, server, local, size, FILE_UPLOAD_CMD_NORMAL, local, batch,
                                            trans_id, "0");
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

}  // namespace

int FileUploadTaskDatabase::select_upload_items_from_old_client(TaskList& items) {
    return select_upload_items_from_mac_client(items);
}

int FileUploadTaskDatabase::clear_upload_items_from_old_client() { return clear_upload_items_from_mac_client(); }

int FileUploadTaskDatabase::select_upload_items_from_mac_client(TaskList& items) {
    if (!BASE_CHECK(_connection->native_connection() != nullptr)) return 1;
    if (!_connection->table_existed("uploads")) return 0;
    Statement counter(_connection);
    int code = counter.prepare("SELECT count(trans_id) as cnt FROM uploads");
    if (code != 0) return code;
    code = counter.exec();
    if (!BASE_CHECK(code == kRow)) return code;
    int32_t total = 0;
    code = counter.get_int32("cnt", total);
    if (!BASE_CHECK(code == 0)) return code;
    Statement rows(_connection);
    code = rows.prepare(
        "SELECT server_path, file_name, local_path, local_name, file_size, is_directory, error_code, add_time, "
        "task_update_time,upload_id, root_file, batch_id, transmitted_size, trans_id, root_trans_id FROM uploads order "
        "by add_time DESC limit :start_index,:total_count");
    if (code == 0) code = rows.bind_int32(":start_index", 0);
    if (code == 0) code = rows.bind_int32(":total_count", total);
    if (!BASE_CHECK(code == 0)) return code;
    std::vector<boost::shared_ptr<FileUploadCmd>> read;
    std::set<std::string> roots;
    std::map<std::string, std::string> local_of;
    std::map<std::string, uint32_t> sequence_of;
    while ((code = rows.exec()) == kRow) {
        std::string server, file_name, local, local_name, batch, trans, root_trans;
        int64_t size = 0, sent = 0;
        int32_t is_dir = 0;
        int read_code = rows.get_string("server_path", server);
        if (read_code == 0 && server.empty()) continue;
        const std::pair<const char*, std::string*> texts[] = {{"file_name", &file_name}, {"local_path", &local},
                                                              {"local_name", &local_name}, {"batch_id", &batch},
                                                              {"trans_id", &trans}, {"root_trans_id", &root_trans}};
        for (const auto& text : texts) {
            if (read_code == 0) read_code = rows.get_string(text.first, *text.second);
        }
        if (read_code == 0) read_code = rows.get_int64("file_size", size);
        if (read_code == 0) read_code = rows.get_int64("transmitted_size", sent);
        if (read_code == 0) read_code = rows.get_int32("is_directory", is_dir);
        if (!BASE_CHECK(read_code == 0)) return read_code;
        // A row without a local folder names no file here; it is left behind.
        if (local.empty()) continue;
        const std::string server_path = join(server, file_name);
        const std::string local_path = join(local, local_name);
        auto counted = sequence_of.find(batch);
        const uint32_t sequence = counted == sequence_of.end() ? 0 : counted->second + 1;
        sequence_of[batch] = sequence;
        auto task = old_upload(is_dir != 0, server_path, local_path, size, sequence, local_path, batch);
        task->set_last_error(0);
        task->set_status(FILE_TRANS_TASK_WAITING);
        task->set_trans_size(sent);
        task->set_finish_size(sent);
        task->set_trans_id(trans);
        task->set_root_trans_id(root_trans);
        read.push_back(task);
        if (!root_trans.empty()) roots.insert(root_trans);
        local_of.emplace(trans, local_path);
    }
    for (const auto& task : read) {
        if (!task->get_trans_id().empty() && roots.count(task->get_trans_id()) != 0) {
            items.push_back(old_folder(task->get_server_path(), task->get_local_path(), task->get_size(),
                                       task->get_batch_id(), task->get_trans_id()));
            continue;
        }
        if (!task->get_root_trans_id().empty()) {
            auto root = local_of.find(task->get_root_trans_id());
            if (BASE_CHECK(root != local_of.end())) task->set_root_path(root->second);
        }
        items.push_back(task);
    }
    if (!BASE_CHECK(code == kDone)) return code;
    return 0;
}

namespace {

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

}  // namespace

int FileUploadTaskDatabase::clear_upload_items_from_mac_client() {
    return clear_table(*_connection, "uploads",
                       "FileUploadTaskDatabase::clear_upload_items_from_mac_client begin_write_transaction fail[%d]");
}

int FileUploadTaskDatabase::linux_store_path(const char* file_name, const char* operation, std::string& path) {
    path.clear();
    auto table = utility::get_web_url_manager();
    if (!BASE_CHECK(table)) return 1;
    const std::string uk = table->get_uk();
    // Without a user key the folder would be empty and the name would point elsewhere.
    if (uk.empty()) return 7;
    const std::string folder = base::platform::get_personal_cache_data_dir(uk, "");
    const std::string candidate = folder + "/" + file_name;
    try {
        if (!boost::filesystem::exists(candidate)) return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "%s exception[%s]", operation, e.what());
        return 0;
    }
    path = candidate;
    return 0;
}

int FileUploadTaskDatabase::select_upload_items_from_linux_client(TaskList& items) {
    std::string path;
    const int located = linux_store_path("uploading.db", "select_upload_items_from_linux_client", path);
    if (located != 0 || path.empty()) return located;
    try {
        const boost::property_tree::ptree tree = parse_json(read_whole(path));
        for (const auto& entry : tree.get_child("uploading").get_child("files")) {
            const auto& e = entry.second;
            const std::string server = e.get<std::string>("serverPath");
            const std::string local = e.get<std::string>("filePath");
            if (local.empty()) continue;
            const int64_t size = e.get<int64_t>("size");
            const int64_t uploaded = e.get<int64_t>("uploaded");
            const bool is_dir = to_bool(e.get<std::string>("isDir"));
            const std::string batch = base::util::md5(std::string(is_dir ? "1" : "0") + "|" + local + "|" + server);
            auto single = old_upload(is_dir, server, local, size, 0, local, batch);
            const auto& children = e.get_child("children");
            TaskCmdPtr made = single;
            if (!children.empty()) {
                made = old_folder(server, local, size, batch, single->get_trans_id());
            }
            made->set_last_error(0);
            made->set_status(FILE_TRANS_TASK_WAITING);
            made->set_trans_size(uploaded);
            made->set_finish_size(uploaded);
            items.push_back(made);
            uint32_t sequence = 0;
            for (const auto& child : children) {
                const auto& c = child.second;
                const std::string child_local = c.get<std::string>("filePath");
                if (child_local.empty()) continue;
                auto task = old_upload(to_bool(c.get<std::string>("isDir")), c.get<std::string>("serverPath"),
                                       child_local, c.get<int64_t>("size"), sequence++, local, batch);
                task->set_trans_size(c.get<int64_t>("uploaded"));
                task->set_finish_size(c.get<int64_t>("uploaded"));
                items.push_back(task);
            }
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "select_upload_items_from_linux_client exception[%s]", e.what());
    }
    return 0;
}

int FileUploadTaskDatabase::clear_upload_items_from_linux_client() {
    std::string path;
    const int located = linux_store_path("uploading.db", "clear_upload_items_from_linux_client", path);
    if (located != 0 || path.empty()) return located;
    try {
        boost::filesystem::remove(path);
    } catch (const std::exception& e) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "clear_upload_items_from_linux_client exception[%s]", e.what());
    }
    return 0;
}

int FileUploadTaskDatabase::select_upload_history_items_from_old_client(const std::string& root_id, long long end_time,
                                                                        int count, boost::property_tree::ptree& rows,
                                                                        int& total) {
    return select_upload_history_items_from_mac_client(root_id, end_time, count, rows, total);
}

int FileUploadTaskDatabase::delete_uploaded_item_from_old_client(std::string id) {
    return delete_uploaded_item_from_mac_client(std::move(id));
}

int FileUploadTaskDatabase::clear_history_items_from_old_client() { return clear_history_items_from_mac_client(); }

int FileUploadTaskDatabase::select_upload_history_items_from_mac_client(const std::string& root_id, long long end_time,
                                                                        int count, boost::property_tree::ptree& rows,
                                                                        int& total) {
    if (!BASE_CHECK(_connection->native_connection() != nullptr)) return 1;
    if (!_connection->table_existed("transmitted")) return 0;
    Statement counter(_connection);
    int code = counter.prepare("SELECT count(root_trans_id) as cnt FROM transmitted where root_trans_id=:root_trans_id");
    if (code != 0) return code;
    code = counter.bind_string(":root_trans_id", root_id.c_str());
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
        "trans_id, root_trans_id FROM transmitted where root_trans_id=:root_trans_id and original_type=1 and "
        "add_time<=:add_time order by add_time DESC limit :start_index,:total_count");
    if (code == 0) code = page.bind_string(":root_trans_id", root_id.c_str());
    if (code == 0) code = page.bind_int64(":add_time", end_time);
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
        item.put("is_download", "0");
        rows.push_back(std::make_pair(std::string(), item));
    }
    if (!BASE_CHECK(code == kDone)) return code;
    return 0;
}

int FileUploadTaskDatabase::delete_uploaded_item_from_mac_client(std::string id) {
    if (!BASE_CHECK(_connection->native_connection() != nullptr)) return 1;
    if (!_connection->table_existed("transmitted")) return 0;
    Statement remove(_connection);
    int code = remove.prepare("delete from transmitted where trans_id = :trans_id or root_trans_id = :root_trans_id");
    if (code == 0) code = remove.bind_string(":trans_id", id.c_str());
    if (code == 0) code = remove.bind_string(":root_trans_id", id.c_str());
    if (!BASE_CHECK(code == 0)) return code;
    while ((code = remove.exec()) == kRow) {
    }
    BASE_CHECK(code == kDone);
    return code;
}

int FileUploadTaskDatabase::clear_history_items_from_mac_client() {
    return clear_table(*_connection, "transmitted",
                       "FileUploadTaskDatabase::clear_history_items_from_mac_client begin_write_transaction fail[%d]");
}

int FileUploadTaskDatabase::select_upload_history_items_from_linux_client(const std::string& root_id,
                                                                          long long end_time, int count,
                                                                          boost::property_tree::ptree& rows,
                                                                          int& total) {
    std::string path;
    const int located = linux_store_path("uploadCompleted.db", "select_upload_history_items_from_linux_client", path);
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
            item.put("name", base::util::get_server_file_name(server));
            item.put("file_size", std::to_string(entry.get<int64_t>("size")));
            item.put("is_dir", to_bool(entry.get<std::string>("isDir")) ? "1" : "0");
            item.put("op_starttime", std::to_string(entry.get<int64_t>("beginTime") / 1000));
            item.put("op_endtime", std::to_string(end_ms / 1000));
            item.put("cmd_type", "1");
            item.put("server_root_path", server);
            item.put("batch_id", "");
            item.put("trans_id", member.first);
            item.put("root_trans_id", root);
            item.put("error_code", "0");
            item.put("is_download", "0");
            if (root != root_id) continue;
            ++total;
            // The bound is in seconds like the reported end time.
            if (end_ms / 1000 > end_time) continue;
            if (remaining-- > 0) rows.push_back(std::make_pair(std::string(), item));
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "select_upload_history_items_from_linux_client exception[%s]", e.what());
    }
    return 0;
}

int FileUploadTaskDatabase::delete_uploaded_item_from_linux_client(std::string id) {
    std::string path;
    const int located = linux_store_path("uploadCompleted.db", "delete_uploaded_item_from_linux_client", path);
    if (located != 0 || path.empty()) return located;
    try {
        boost::property_tree::ptree tree = parse_json(read_whole(path));
        for (auto it = tree.begin(); it != tree.end();) {
            const boost::property_tree::ptree entry = parse_json(it->second.data());
            if (it->first == id || entry.get<std::string>("rootKey", "") == id) {
                it = tree.erase(it);
            } else {
                ++it;
            }
        }
        const std::string text = base::util::convert_ptree_to_string(tree);
        if (!base::util::replace_file_atomically(path, text)) throw std::runtime_error("write failed");
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "delete_uploaded_item_from_linux_client exception[%s]", e.what());
    }
    return 0;
}

int FileUploadTaskDatabase::clear_history_items_from_linux_client() {
    std::string path;
    const int located = linux_store_path("uploadCompleted.db", "clear_history_items_from_linux_client", path);
    if (located != 0 || path.empty()) return located;
    try {
        boost::filesystem::remove(path);
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileUploadTaskDatabase::clear_history_items_from_linux_client exception[%s]",
                     e.what());
        return 1;
    }
    return 0;
}

}  // namespace filetransfer
