#include "quayforge/filetransfer/taskcache/file_download_task_database.h"

#include <exception>
#include <map>

#include <boost/make_shared.hpp>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "base/internal_log.h"
#include "base/platform/platform_time.h"
#include "base/util/ptree_json.h"
#include "base/util/setting_accessors.h"
#include "base/util/string_helpers.h"
#include "base/util/text_helpers.h"
#include "quayforge/filetransfer/taskcmd/bt_file_download_cmd.h"
#include "quayforge/filetransfer/taskcmd/composite_cmd.h"
#include "quayforge/filetransfer/taskcmd/remote_self_file_download_cmd.h"
#include "quayforge/filetransfer/taskcmd/share_file_download_cmd.h"

namespace filetransfer {

namespace {

constexpr int kDone = 101;
constexpr int kRow = 100;

const char* const kInsertDownload =
    "INSERT OR REPLACE INTO download_file(task_id, server_path, local_path, status, file_size, complete_size, isdir, "
    "error_code, add_time, status_changetime, download_url, cmd_type, priority, md5, context, server_root_path, "
    "batch_id, trans_id, root_trans_id, reserved1, reserved2, reserved3, reserved4, reserved5) VALUES(:task_id,"
    ":server_path,:local_path,:status,:file_size,:complete_size,:isdir,:error_code,:add_time,:status_changetime,"
    ":download_url,:cmd_type,:priority,:md5,:context,:server_root_path,:batch_id,:trans_id,:root_trans_id,"
    ":reserved1,:reserved2,:reserved3,:reserved4,:reserved5)";
const char* const kDeleteDownload = "delete from download_file where task_id = :task_id";
const char* const kInsertHistory =
    "INSERT OR REPLACE INTO download_history_file(server_path, local_path, isdir, file_size, op_starttime, "
    "op_endtime, error_code, cmd_type, server_root_path, batch_id, trans_id, root_trans_id, reserved3) "
    "VALUES(:server_path,:local_path,:isdir,:file_size,:op_starttime,:op_endtime,:error_code,:cmd_type,"
    ":server_root_path,:batch_id,:trans_id,:root_trans_id,:reserved3)";
const char* const kDeleteHistory =
    "delete from download_history_file where trans_id = :trans_id or root_trans_id = :root_trans_id";
const char* const kSelectExtend = "select reserved5 from download_file where task_id=:task_id";
const char* const kSelectDownloads =
    "SELECT task_id, server_path, local_path, status, file_size, complete_size, isdir, error_code, add_time, "
    "status_changetime, cmd_type, priority, download_url, context, md5, server_root_path, batch_id, trans_id, "
    "root_trans_id, reserved1, reserved2, reserved3, reserved4 , reserved5 FROM download_file order by status DESC, "
    "add_time limit :start_index,:total_count";

// The first failing code of a run of binds.
class Binder {
public:
    explicit Binder(base::database::SqliteStatement& statement) : _statement(statement) {}
    Binder& text(const char* name, const std::string& value) {
        if (_code == 0) _code = _statement.bind_string(name, value.c_str());
        return *this;
    }
    Binder& int32(const char* name, int32_t value) {
        if (_code == 0) _code = _statement.bind_int32(name, value);
        return *this;
    }
    Binder& int64(const char* name, int64_t value) {
        if (_code == 0) _code = _statement.bind_int64(name, value);
        return *this;
    }
    int code() const { return _code; }

private:
    base::database::SqliteStatement& _statement;
    int _code = 0;
};

// Splits "<fgid>|<extend>" at its first "|".
void split_reserved5(const std::string& text, std::string& fgid, std::string& extend) {
    const size_t bar = text.find('|');
    fgid = text.substr(0, bar);
    extend = bar == std::string::npos ? std::string() : text.substr(bar + 1);
}

std::string path_of_extend(const std::string& extend) {
    if (extend.empty()) return std::string();
    boost::property_tree::ptree tree;
    if (!base::util::read_json_bounded(extend, tree, nullptr)) return std::string();
    return tree.get<std::string>("path", "");
}

}  // namespace

FileDownloadTaskDatabase::FileDownloadTaskDatabase()
    : _connection(boost::make_shared<base::database::SqliteConnection>()) {}

FileDownloadTaskDatabase::~FileDownloadTaskDatabase() { (void)close(); }

int FileDownloadTaskDatabase::initialize(const char* path, const void*, int) {
    if (!BASE_CHECK(path != nullptr && _connection)) return 1;
    // The task database is never enciphered: a key offered here is not used.
    int code = _connection->initialize(true, path, nullptr, 0);
    if (code != 0) return code;
    const std::pair<boost::shared_ptr<Statement>*, const char*> statements[] = {
        {&_insert_download, kInsertDownload}, {&_delete_download, kDeleteDownload},
        {&_insert_history, kInsertHistory},   {&_delete_history, kDeleteHistory},
        {&_select_extend, kSelectExtend},
    };
    for (const auto& statement : statements) {
        statement.first->reset(new Statement(_connection));
        code = (*statement.first)->prepare(statement.second);
        if (code != 0) return code;
    }
    return 0;
}

sqlite3* FileDownloadTaskDatabase::native_connection() const {
    if (!BASE_CHECK(_connection)) return nullptr;
    return _connection->native_connection();
}

int FileDownloadTaskDatabase::close() {
    if (!_connection) return 1;
    for (auto* statement : {&_insert_download, &_delete_download, &_insert_history, &_delete_history, &_select_extend}) {
        if (*statement) (*statement)->close();
        statement->reset();
    }
    return _connection->native_connection() ? _connection->close() : 0;
}

template <typename Each>
int FileDownloadTaskDatabase::in_write_transaction(const char* fail_text, const Rows& rows, Each each) {
    if (!BASE_CHECK(_connection->native_connection() != nullptr)) return 1;
    int code = _connection->begin_write_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, fail_text, code);
        return code;
    }
    if (rows.empty()) {
        _connection->rollback_transaction();
        return 0;
    }
    for (const DownloadTaskRow& row : rows) {
        code = each(row);
        if (code != kDone) {
            _connection->rollback_transaction();
            return code;
        }
    }
    code = _connection->commit_transaction();
    if (code != 0) _connection->rollback_transaction();
    return code;
}

int FileDownloadTaskDatabase::add_download_items(std::vector<TaskCmdPtr> tasks) {
    return add_download_rows(DownloadTaskRow::from_tasks(tasks));
}

int FileDownloadTaskDatabase::add_download_rows(const Rows& rows) {
    // Children of one batch share one copy of their directory's row: it is written once.
    std::set<const DownloadTaskRow*> written_roots;
    return in_write_transaction("FileDownloadTaskDatabase::add_download_items begin_write_transaction fail[%d]", rows,
                                [&](const DownloadTaskRow& row) {
                                    int code = insert_download_item(row);
                                    if (code == kDone && row.root && written_roots.insert(row.root.get()).second) {
                                        code = insert_download_item(*row.root);
                                    }
                                    return code;
                                });
}

std::string FileDownloadTaskDatabase::stored_play_path(uint32_t task_id) {
    std::string reserved5;
    if (_select_extend->bind_int64(":task_id", task_id) == 0 && _select_extend->exec() == kRow) {
        (void)_select_extend->get_string("reserved5", reserved5);
    }
    _select_extend->reset();
    std::string fgid, extend;
    split_reserved5(reserved5, fgid, extend);
    return path_of_extend(extend);
}

int FileDownloadTaskDatabase::insert_download_item(const DownloadTaskRow& row) {
    if (row.status == FILE_TRANS_TASK_DELETED || row.status == FILE_TRANS_TASK_FINISHED) return kDone;
    // A sync download belongs to the sync engine, which asks again; a stored row could not
    // be rebuilt and would only hold up every later load.
    if (row.cmd_type == 4) return kDone;
    if (!BASE_CHECK(!row.wrong_class)) return 2;
    std::string reserved5 = row.reserved5;
    if (row.is_file) {
        // A play path the host recorded stays until the task has one of its own.
        std::string fgid, extend;
        split_reserved5(reserved5, fgid, extend);
        if (path_of_extend(extend).empty()) {
            const std::string played = stored_play_path(row.task_id);
            if (!played.empty() && base::util::insert_into_json(extend, "path", played)) {
                reserved5 = fgid + "|" + extend;
            }
        }
    }
    Binder bind(*_insert_download);
    bind.int64(":task_id", row.task_id)
        .text(":server_path", row.server_path)
        .text(":local_path", row.local_path)
        .int32(":status", row.status)
        .int64(":file_size", row.file_size)
        .int64(":complete_size", row.complete_size)
        .int32(":isdir", row.is_dir ? 1 : 0)
        .int32(":error_code", row.error_code)
        .int64(":add_time", base::platform::get_current_time())
        .int32(":cmd_type", row.cmd_type)
        .int64(":priority", row.priority)
        .text(":download_url", row.download_url)
        .text(":md5", row.md5);
    if (row.has_reserved2) bind.int64(":reserved2", row.reserved2);
    if (row.has_bt_texts) bind.text(":reserved3", row.reserved3).text(":reserved4", row.reserved4);
    bind.text(":context", row.context)
        .text(":server_root_path", row.server_root_path)
        .text(":batch_id", row.batch_id)
        .text(":trans_id", row.trans_id)
        .text(":root_trans_id", row.root_trans_id)
        .int32(":reserved1", 0)
        .text(":reserved5", reserved5);
    if (!BASE_CHECK(bind.code() == 0)) {
        _insert_download->reset();
        return bind.code();
    }
    const int code = _insert_download->exec();
    BASE_CHECK(code == kDone);
    _insert_download->reset();
    return code;
}

int FileDownloadTaskDatabase::remove_download_items(std::vector<TaskCmdPtr> tasks) {
    return remove_download_rows(DownloadTaskRow::from_tasks(tasks));
}

int FileDownloadTaskDatabase::remove_download_rows(const Rows& rows) {
    return in_write_transaction("FileDownloadTaskDatabase::remove_download_items begin_write_transaction fail[%d]",
                                rows, [this](const DownloadTaskRow& row) {
                                    int code = delete_download_item(row.task_id);
                                    if (code == kDone && row.root && row.root_is_directory && row.root_has_no_children) {
                                        code = delete_download_item(row.root->task_id);
                                    }
                                    return code;
                                });
}

int FileDownloadTaskDatabase::delete_download_item(uint32_t task_id) {
    int code = _delete_download->bind_int64(":task_id", task_id);
    if (code == 0) code = _delete_download->exec();
    BASE_CHECK(code == kDone);
    _delete_download->reset();
    return code;
}

int FileDownloadTaskDatabase::complete_download_items(std::vector<TaskCmdPtr> tasks) {
    return complete_download_rows(DownloadTaskRow::from_tasks(tasks));
}

int FileDownloadTaskDatabase::complete_download_rows(const Rows& rows) {
    return in_write_transaction("FileDownloadTaskDatabase::complete_download_items begin_write_transaction fail[%d]",
                                rows, [this](const DownloadTaskRow& row) { return complete_download_item(row); });
}

int FileDownloadTaskDatabase::complete_download_item(const DownloadTaskRow& row) {
    Statement select(_connection);
    int code = select.prepare("select add_time from download_file where task_id=:task_id");
    if (!BASE_CHECK(code == 0)) return code;
    code = select.bind_int64(":task_id", row.task_id);
    if (!BASE_CHECK(code == 0)) return code;
    code = select.exec();
    // No row: the task never was stored, so it leaves no history either.
    if (!BASE_CHECK(code == kRow)) return code == kDone ? kDone : code;
    int64_t add_time = 0;
    code = select.get_int64("add_time", add_time);
    if (!BASE_CHECK(code == 0)) return code;
    select.close();
    code = delete_download_item(row.task_id);
    if (code != kDone) return code;
    if (row.root && row.root_is_directory && row.root_has_no_children) {
        code = delete_download_item(row.root->task_id);
        if (code != kDone) return code;
    }
    code = insert_downloaded_item(row, add_time);
    if (!BASE_CHECK(code == kDone)) return code;
    if (row.root) {
        code = insert_downloaded_item(*row.root, add_time);
        BASE_CHECK(code == kDone);
    }
    return code;
}

int FileDownloadTaskDatabase::insert_downloaded_item(const DownloadTaskRow& row, long long add_time) {
    // Downloads pushed from another device leave no history.
    if (row.cmd_type == 8) return kDone;
    Binder bind(*_insert_history);
    bind.text(":server_path", row.server_path)
        .text(":local_path", row.local_path)
        .int64(":file_size", row.file_size)
        .int32(":isdir", row.is_dir ? 1 : 0)
        .int64(":op_starttime", add_time)
        .int64(":op_endtime", base::platform::get_current_time())
        .int32(":error_code", row.error_code)
        .int32(":cmd_type", row.cmd_type)
        .text(":server_root_path", row.server_root_path)
        .text(":batch_id", row.batch_id)
        .text(":trans_id", row.trans_id)
        .text(":root_trans_id", row.root_trans_id)
        .text(":reserved3", row.cowork_id);
    if (!BASE_CHECK(bind.code() == 0)) {
        _insert_history->reset();
        return bind.code();
    }
    const int code = _insert_history->exec();
    BASE_CHECK(code == kDone);
    _insert_history->reset();
    return code;
}

int FileDownloadTaskDatabase::count(int& count) {
    Statement statement(_connection);
    int code = statement.prepare("SELECT count(task_id) as cnt FROM download_file");
    if (!BASE_CHECK(code == 0)) return code;
    code = statement.exec();
    if (!BASE_CHECK(code == kRow)) return code;
    return statement.get_int32("cnt", count);
}

int FileDownloadTaskDatabase::read_task_row(Statement& statement, const std::string& enterprise_id,
                                            TaskCmdPtr& task) {
    task.reset();
    int64_t task_id = 0, size = 0, complete = 0, priority = 0;
    int32_t status = 0, is_dir = 0, error = 0, cmd_type = 0;
    std::string server, local, url, context, md5, root_path, batch, trans, root_trans, reserved5;
    int code = 0;
    const std::pair<const char*, std::string*> texts[] = {
        {"server_path", &server},  {"local_path", &local}, {"download_url", &url},     {"context", &context},
        {"md5", &md5},             {"server_root_path", &root_path}, {"batch_id", &batch}, {"trans_id", &trans},
        {"root_trans_id", &root_trans}, {"reserved5", &reserved5}};
    for (const auto& text : texts) {
        if (code == 0) code = statement.get_string(text.first, *text.second);
    }
    if (code == 0) code = statement.get_int64("task_id", task_id);
    if (code == 0) code = statement.get_int64("file_size", size);
    if (code == 0) code = statement.get_int64("complete_size", complete);
    if (code == 0) code = statement.get_int64("priority", priority);
    if (code == 0) code = statement.get_int32("status", status);
    if (code == 0) code = statement.get_int32("isdir", is_dir);
    if (code == 0) code = statement.get_int32("error_code", error);
    if (code == 0) code = statement.get_int32("cmd_type", cmd_type);
    if (!BASE_CHECK(code == 0)) return code;
    std::string fgid, extend;
    split_reserved5(reserved5, fgid, extend);
    boost::shared_ptr<FileDownloadCmd> file;
    switch (cmd_type) {
        case 1:
            file = boost::make_shared<FileDownloadCmd>(static_cast<uint32_t>(task_id), is_dir != 0, server, local, url,
                                                       size, 1, md5, root_path, batch, enterprise_id, -1);
            break;
        case 2: {
            boost::property_tree::ptree info;
            (void)base::util::read_json_bounded(extend, info, nullptr);
            file = boost::make_shared<ShareFileDownloadCmd>(static_cast<uint32_t>(task_id), is_dir != 0, server, local,
                                                            url, size, 2, md5, root_path, batch, context,
                                                            info.get<std::string>("share_url", ""));
            break;
        }
        case 8: {
            int64_t server_id = -1;
            if (statement.get_int64("reserved2", server_id) != 0 || server_id == -1) {
                internal_log(LOG_ERROR, BASE_LOG_TAGS,
                             "FileDownloadTaskDatabase::select_download_items row skipped[2] task_id[%lld]",
                             static_cast<long long>(task_id));
                return 0;
            }
            file = boost::make_shared<RemoteSelfFileDownloadCmd>(static_cast<uint32_t>(task_id), is_dir != 0, server,
                                                                 local, url, size, 8, md5, root_path, batch,
                                                                 server_id);
            break;
        }
        case 16: {
            int32_t list_count = 0;
            std::string detect, torrent;
            (void)statement.get_int32("reserved2", list_count);
            (void)statement.get_string("reserved3", detect);
            (void)statement.get_string("reserved4", torrent);
            const std::vector<std::string> pieces = base::util::split_string(torrent, '|');
            if (pieces.size() != 3) {
                internal_log(LOG_ERROR, BASE_LOG_TAGS,
                             "FileDownloadTaskDatabase::select_download_items row skipped[2] task_id[%lld]",
                             static_cast<long long>(task_id));
                return 0;
            }
            auto bt = boost::make_shared<BtFileDownloadCmd>(static_cast<uint32_t>(task_id), std::stoi(pieces[1]),
                                                            pieces[0], local, url, size, 16, batch);
            bt->set_risk_level(std::stoi(pieces[2]));
            bt->set_detect_info(detect);
            bt->set_bt_list_count(list_count);
            file = bt;
            break;
        }
        default:
            internal_log(LOG_ERROR, BASE_LOG_TAGS,
                         "FileDownloadTaskDatabase::select_download_items row skipped[7] task_id[%lld] cmd_type[%d]",
                         static_cast<long long>(task_id), cmd_type);
            return 0;
    }
    file->set_priority(static_cast<uint32_t>(priority));
    file->set_last_error(error);
    file->set_status(status);
    file->set_trans_id(trans);
    file->set_root_trans_id(root_trans);
    file->set_trans_size(complete);
    file->set_finish_size(complete);
    file->set_fgid(fgid);
    file->set_extend_info(extend);
    task = file;
    return 0;
}

int FileDownloadTaskDatabase::select_download_items(TaskList& items, std::string enterprise_id) {
    int total = 0;
    int code = count(total);
    if (code != 0) return code;
    int32_t load_max = 50000;
    bool clear_over_limit = false;
    (void)base::util::get_app_setting_value_by_key("system_limit", "download_task_load_count_max", load_max);
    (void)base::util::get_app_setting_value_by_key("system_limit", "clear_download_task_while_exceed_limit",
                                                   clear_over_limit);
    const bool limited = clear_over_limit && total > load_max;
    if (limited) total = load_max;
    Statement statement(_connection);
    code = statement.prepare(kSelectDownloads);
    if (!BASE_CHECK(code == 0)) return code;
    Binder bind(statement);
    bind.int32(":start_index", 0).int32(":total_count", total);
    if (!BASE_CHECK(bind.code() == 0)) return bind.code();
    TaskList read;
    std::set<std::string> roots;
    while ((code = statement.exec()) == kRow) {
        TaskCmdPtr task;
        int row_code = 0;
        try {
            row_code = read_task_row(statement, enterprise_id, task);
        } catch (const std::exception& e) {
            // One damaged row is left behind; the others still come back.
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "select_download_items error[%s]", e.what());
            continue;
        }
        if (row_code != 0) return row_code;
        if (!task) continue;
        if (!task->get_root_trans_id().empty()) roots.insert(task->get_root_trans_id());
        read.push_back(task);
    }
    int32_t max_loaded = 100000;
    (void)base::util::get_app_setting_value_by_key("system_limit", "max_load_download_task_count", max_loaded);
    size_t appended = 0;
    for (const TaskCmdPtr& task : read) {
        if (!task->get_trans_id().empty() && roots.count(task->get_trans_id()) != 0) {
            items.push_back(boost::make_shared<CompositeCmd>(task->get_cmd_id(), true, task->get_server_path(),
                                                             task->get_local_path(), task->get_size(),
                                                             task->get_cmd_type(), task->get_root_path(),
                                                             task->get_batch_id(), task->get_trans_id(),
                                                             enterprise_id));
            ++appended;
            continue;
        }
        if (appended >= static_cast<size_t>(std::max(max_loaded, 0))) {
            BASE_CHECK(false);
            break;
        }
        items.push_back(task);
        ++appended;
    }
    if (!BASE_CHECK(code == kDone)) return code;
    if (limited) {
        (void)clear_download_task_items();
        (void)add_download_items(items);
    }
    return 0;
}

int FileDownloadTaskDatabase::clear_download_task_items() {
    if (!BASE_CHECK(_connection->native_connection() != nullptr)) return 1;
    int code = _connection->begin_write_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "FileDownloadTaskDatabase::clear_download_task_items begin_write_transaction fail[%d]", code);
        return code;
    }
    code = _connection->execute_sql("delete from download_file");
    if (code == 0) code = _connection->commit_transaction();
    if (code != 0) _connection->rollback_transaction();
    return code;
}

int FileDownloadTaskDatabase::select_ids(std::set<unsigned int>& ids) {
    Statement statement(_connection);
    int code = statement.prepare("select task_id from download_file ");
    if (!BASE_CHECK(code == 0)) return code;
    while (statement.exec() == kRow) {
        int64_t id = 0;
        code = statement.get_int64("task_id", id);
        if (!BASE_CHECK(code == 0)) return code;
        ids.insert(static_cast<unsigned int>(id));
    }
    return 0;
}

}  // namespace filetransfer
