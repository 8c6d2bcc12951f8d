#include "quayforge/filetransfer/taskcache/file_upload_task_database.h"

#include <boost/make_shared.hpp>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "base/internal_log.h"
#include "base/platform/platform_time.h"
#include "quayforge/filetransfer/taskcmd/composite_cmd.h"
#include "quayforge/filetransfer/taskcmd/file_upload_cmd.h"

namespace filetransfer {

namespace {

constexpr int kDone = 101;
constexpr int kRow = 100;

const char* const kInsertUpload =
    "INSERT OR REPLACE INTO upload_file(task_id, server_path, local_path, status, file_size, complete_size, isdir, "
    "error_code, add_time, status_changetime, commit_type, cmd_type, priority, sequence, target_path, "
    "local_root_path, batch_id, trans_id, root_trans_id, reserved1) VALUES(:task_id,:server_path,:local_path,:status,"
    ":file_size,:complete_size,:isdir,:error_code,:add_time,:status_changetime,:commit_type,:cmd_type,:priority,"
    ":sequence,:target_path,:local_root_path,:batch_id,:trans_id,:root_trans_id,:online_cache)";
const char* const kDeleteUpload = "delete from upload_file where task_id = :task_id";
const char* const kInsertHistory =
    "INSERT OR REPLACE INTO upload_history_file(server_path, local_path, isdir, file_size, op_starttime, op_endtime, "
    "error_code, cmd_type, local_root_path, batch_id, trans_id, root_trans_id, reserved1) VALUES(:server_path,"
    ":local_path,:isdir,:file_size,:op_starttime,:op_endtime,:error_code,:cmd_type,:local_root_path,:batch_id,"
    ":trans_id,:root_trans_id,:online_cache)";
const char* const kDeleteHistory =
    "delete from upload_history_file where trans_id = :trans_id or root_trans_id = :root_trans_id";
const char* const kSelectUploads =
    "SELECT task_id, server_path, local_path, status, file_size, complete_size, isdir, error_code, add_time, "
    "status_changetime, commit_type, cmd_type, priority, sequence, target_path, local_root_path, batch_id, trans_id, "
    "root_trans_id, reserved1 FROM upload_file order by status DESC, add_time limit :start_index,:total_count";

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

// One column read after another by position (the SELECT's own order); the first failure ends
// the row.
class Reader {
public:
    explicit Reader(base::database::SqliteStatement& statement) : _statement(statement) {}
    Reader& get(int index, std::string& value) {
        if (_code == 0) _code = _statement.get_string_at(index, value);
        return *this;
    }
    Reader& get(int index, int32_t& value) {
        if (_code == 0) _code = _statement.get_int32_at(index, value);
        return *this;
    }
    Reader& get(int index, int64_t& value) {
        if (_code == 0) _code = _statement.get_int64_at(index, value);
        return *this;
    }
    int code() const { return _code; }

private:
    base::database::SqliteStatement& _statement;
    int _code = 0;
};

}  // namespace

FileUploadTaskDatabase::FileUploadTaskDatabase()
    : _connection(boost::make_shared<base::database::SqliteConnection>()) {}

FileUploadTaskDatabase::~FileUploadTaskDatabase() { (void)close(); }

int FileUploadTaskDatabase::initialize(const char* path, const void*, int) {
    if (!BASE_CHECK(path != nullptr)) return 1;
    // The task database is never enciphered: a key offered here is not used.
    int code = _connection->initialize(true, path, nullptr, 0);
    if (code != 0) return code;
    const std::pair<boost::shared_ptr<Statement>*, const char*> statements[] = {
        {&_insert_upload, kInsertUpload},
        {&_delete_upload, kDeleteUpload},
        {&_insert_history, kInsertHistory},
        {&_delete_history, kDeleteHistory},
    };
    for (const auto& statement : statements) {
        statement.first->reset(new Statement(_connection));
        code = (*statement.first)->prepare(statement.second);
        if (code != 0) return code;
    }
    return 0;
}

sqlite3* FileUploadTaskDatabase::native_connection() const { return _connection->native_connection(); }

int FileUploadTaskDatabase::close() {
    for (auto* statement : {&_insert_upload, &_delete_upload, &_insert_history, &_delete_history}) {
        if (*statement) (*statement)->close();
        statement->reset();
    }
    return _connection->native_connection() ? _connection->close() : 0;
}

template <typename Items, typename Each>
int FileUploadTaskDatabase::in_write_transaction(const char* fail_text, const Items& items, Each each) {
    int code = _connection->begin_write_transaction();
    if (code != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, fail_text, code);
        return code;
    }
    if (items.empty()) {
        _connection->rollback_transaction();
        return 0;
    }
    for (const auto& item : items) {
        code = each(item);
        if (code != kDone) {
            _connection->rollback_transaction();
            return code;
        }
    }
    code = _connection->commit_transaction();
    if (code != 0) _connection->rollback_transaction();
    return code;
}

int FileUploadTaskDatabase::add_upload_items(std::vector<TaskCmdPtr> tasks) {
    return add_upload_rows(UploadTaskRow::from_tasks(tasks));
}

int FileUploadTaskDatabase::add_upload_rows(const std::vector<UploadTaskRow>& rows) {
    return in_write_transaction("FileUploadTaskDatabase::add_upload_items begin_write_transaction fail[%d]", rows,
                                [this](const UploadTaskRow& row) {
                                    int code = insert_upload_item(row);
                                    if (code == kDone && row.root) code = insert_upload_item(*row.root);
                                    return code;
                                });
}

int FileUploadTaskDatabase::insert_upload_item(const UploadTaskRow& row) {
    if (row.status == FILE_TRANS_TASK_DELETED || row.status == FILE_TRANS_TASK_FINISHED) return kDone;
    Binder bind(*_insert_upload);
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
        .int64(":commit_type", row.commit_type)
        .int64(":sequence", row.sequence)
        .text(":local_root_path", row.local_root_path)
        .text(":batch_id", row.batch_id)
        .text(":trans_id", row.trans_id)
        .text(":root_trans_id", row.root_trans_id)
        .text(":target_path", row.target_path)
        .text(":online_cache", row.online_cache);
    if (!BASE_CHECK(bind.code() == 0)) {
        _insert_upload->reset();
        return bind.code();
    }
    const int code = _insert_upload->exec();
    BASE_CHECK(code == kDone);
    _insert_upload->reset();
    return code;
}

int FileUploadTaskDatabase::remove_upload_items(std::vector<TaskCmdPtr> tasks) {
    return remove_upload_rows(UploadTaskRow::from_tasks(tasks));
}

int FileUploadTaskDatabase::remove_upload_rows(const std::vector<UploadTaskRow>& rows) {
    return in_write_transaction("FileUploadTaskDatabase::remove_upload_items begin_write_transaction fail[%d]", rows,
                                [this](const UploadTaskRow& row) {
                                    int code = delete_upload_item(row.task_id);
                                    if (code == kDone && row.root && row.root_is_directory && row.root_has_no_children) {
                                        code = delete_upload_item(row.root->task_id);
                                    }
                                    return code;
                                });
}

int FileUploadTaskDatabase::delete_upload_item(uint32_t task_id) {
    int code = _delete_upload->bind_int64(":task_id", task_id);
    if (code == 0) code = _delete_upload->exec();
    _delete_upload->reset();
    return code;
}

int FileUploadTaskDatabase::complete_upload_items(std::vector<TaskCmdPtr> tasks) {
    return complete_upload_rows(UploadTaskRow::from_tasks(tasks));
}

int FileUploadTaskDatabase::complete_upload_rows(const std::vector<UploadTaskRow>& rows) {
    const int begun = _connection->begin_write_transaction();
    if (begun != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "FileUploadTaskDatabase::complete_upload_items begin_write_transaction fail[%d]", begun);
        return begun;
    }
    if (rows.empty()) {
        _connection->rollback_transaction();
        return 0;
    }
    int code = kDone;
    for (const UploadTaskRow& row : rows) {
        code = complete_upload_item(row);
        if (code != kDone) break;
    }
    if (code == kDone) {
        code = _connection->commit_transaction();
        if (code == 0) return 0;
    }
    // Nothing moved: the caller hears of it, so the tasks are not taken for history.
    _connection->rollback_transaction();
    return code;
}

int FileUploadTaskDatabase::complete_upload_item(const UploadTaskRow& row) {
    Statement select(_connection);
    int code = select.prepare("select add_time from upload_file where task_id=:task_id");
    if (!BASE_CHECK(code == 0)) return code;
    code = select.bind_int64(":task_id", row.task_id);
    if (!BASE_CHECK(code == 0)) return code;
    code = select.exec();
    if (!BASE_CHECK(code == kRow)) return code;
    int64_t add_time = 0;
    code = select.get_int64("add_time", add_time);
    if (!BASE_CHECK(code == 0)) return code;
    select.close();
    code = delete_upload_item(row.task_id);
    if (!BASE_CHECK(code == kDone)) return code;
    if (row.root && row.root_is_directory && row.root_has_no_children) {
        code = delete_upload_item(row.root->task_id);
        if (!BASE_CHECK(code == kDone)) return code;
    }
    code = insert_uploaded_item(row, add_time);
    if (!BASE_CHECK(code == kDone)) return code;
    if (row.root) {
        code = insert_uploaded_item(*row.root, add_time);
        BASE_CHECK(code == kDone);
    }
    return code;
}

int FileUploadTaskDatabase::insert_uploaded_item(const UploadTaskRow& row, long long start_time) {
    Binder bind(*_insert_history);
    bind.text(":server_path", row.server_path)
        .text(":local_path", row.local_path)
        .int64(":file_size", row.file_size)
        .int32(":isdir", row.is_dir ? 1 : 0)
        .int64(":op_starttime", start_time)
        .int64(":op_endtime", base::platform::get_current_time())
        .int32(":error_code", row.error_code)
        .int32(":cmd_type", row.cmd_type)
        .text(":local_root_path", row.local_root_path)
        .text(":batch_id", row.batch_id)
        .text(":trans_id", row.trans_id)
        .text(":root_trans_id", row.root_trans_id)
        .text(":online_cache", row.online_cache);
    if (!BASE_CHECK(bind.code() == 0)) {
        _insert_history->reset();
        return bind.code();
    }
    const int code = _insert_history->exec();
    BASE_CHECK(code == kDone);
    _insert_history->reset();
    return code;
}

int FileUploadTaskDatabase::count(int& count) {
    Statement statement(_connection);
    int code = statement.prepare("SELECT count(task_id) as cnt FROM upload_file");
    if (code != 0) return code;
    code = statement.exec();
    if (code != kRow) return code;
    return statement.get_int32("cnt", count);
}

int FileUploadTaskDatabase::select_upload_items(TaskList& items, std::string cid) {
    int total = 0;
    int code = count(total);
    if (!BASE_CHECK(code == 0)) return code;
    Statement statement(_connection);
    code = statement.prepare(kSelectUploads);
    if (!BASE_CHECK(code == 0)) return code;
    Binder bind(statement);
    bind.int32(":start_index", 0).int32(":total_count", total);
    if (!BASE_CHECK(bind.code() == 0)) return bind.code();
    std::vector<boost::shared_ptr<FileUploadCmd>> read;
    std::set<std::string> roots;
    while ((code = statement.exec()) == kRow) {
        int64_t task_id = 0, size = 0, complete = 0, commit = 0, priority = 0, sequence = 0;
        int32_t status = 0, is_dir = 0, error = 0, cmd_type = 0;
        std::string server, local, target, root_path, cache, batch, trans, root_trans;
        Reader row(statement);
        // Positions of kSelectUploads' columns.
        row.get(0, task_id).get(1, server).get(2, local).get(3, status).get(4, size).get(5, complete).get(6, is_dir)
            .get(7, error).get(10, commit).get(11, cmd_type).get(12, priority).get(13, sequence).get(14, target)
            .get(15, root_path).get(16, batch).get(17, trans).get(18, root_trans).get(19, cache);
        // A row whose values cannot stand for a task (damaged, or written by something else)
        // is left behind; the others still come back.
        const bool sane = row.code() == 0 && task_id >= 1 && task_id <= 0xffffffffLL && status >= 0 && status <= 5 &&
                          size >= 0 && complete >= 0;
        if (!sane) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS,
                         "FileUploadTaskDatabase::select_upload_items row skipped[%d] task_id[%lld]", row.code(),
                         static_cast<long long>(task_id));
            continue;
        }
        // A stored id is kept (none made only to be replaced); an empty one stays empty.
        const bool no_trans = trans.empty();
        auto task = boost::make_shared<FileUploadCmd>(
            static_cast<uint32_t>(task_id), is_dir != 0, std::move(server), std::move(local), target, size,
            static_cast<uint32_t>(commit), cmd_type, static_cast<uint32_t>(sequence), std::move(root_path),
            std::move(cache), std::move(batch), cid, std::move(trans));
        task->set_priority(static_cast<uint32_t>(priority));
        task->set_last_error(error);
        task->set_status(status);
        if (no_trans) task->set_trans_id(std::string());
        task->set_root_trans_id(root_trans);
        task->set_trans_size(complete);
        task->set_finish_size(complete);
        if (!root_trans.empty()) roots.insert(root_trans);
        read.push_back(task);
    }
    for (const auto& task : read) {
        if (!task->get_trans_id().empty() && roots.count(task->get_trans_id()) != 0) {
            items.push_back(boost::make_shared<CompositeCmd>(task->get_cmd_id(), true, task->get_server_path(),
                                                             task->get_local_path(), task->get_size(),
                                                             task->get_cmd_type(), task->get_root_path(),
                                                             task->get_batch_id(), task->get_trans_id(), cid));
        } else {
            items.push_back(task);
        }
    }
    if (!BASE_CHECK(code == kDone)) return code;
    return 0;
}

int FileUploadTaskDatabase::select_ids(std::set<unsigned int>& ids) {
    Statement statement(_connection);
    int code = statement.prepare("select task_id from upload_file ");
    if (code != 0) return code;
    while (statement.exec() == kRow) {
        int64_t id = 0;
        code = statement.get_int64("task_id", id);
        if (code != 0) return code;
        ids.insert(static_cast<unsigned int>(id));
    }
    return 0;
}

int FileUploadTaskDatabase::select_sequence(std::set<int>& sequences) {
    Statement statement(_connection);
    int code = statement.prepare("select sequence from upload_file ");
    if (code != 0) return code;
    while (statement.exec() == kRow) {
        int32_t sequence = 0;
        code = statement.get_int32("sequence", sequence);
        if (code != 0) return code;
        sequences.insert(sequence);
    }
    return 0;
}

}  // namespace filetransfer
