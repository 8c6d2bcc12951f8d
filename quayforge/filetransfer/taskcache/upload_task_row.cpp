#include "quayforge/filetransfer/taskcache/upload_task_row.h"

#include "quayforge/filetransfer/taskcmd/composite_cmd.h"
#include "quayforge/filetransfer/taskcmd/file_upload_cmd.h"

namespace filetransfer {

namespace {

UploadTaskRow columns_of(const TaskCmdPtr& task) {
    UploadTaskRow row;
    row.task_id = task->get_cmd_id();
    row.server_path = task->get_server_path();
    row.local_path = task->get_local_path();
    row.status = task->get_status();
    row.file_size = task->get_size();
    row.complete_size = task->get_trans_size();
    row.is_dir = task->get_is_dir();
    row.error_code = task->get_last_error();
    row.cmd_type = task->get_cmd_type();
    row.priority = task->get_priority();
    row.local_root_path = task->get_root_path();
    row.batch_id = task->get_batch_id();
    row.trans_id = task->get_trans_id();
    row.root_trans_id = task->get_root_trans_id();
    if (auto upload = boost::dynamic_pointer_cast<FileUploadCmd>(task)) {
        row.commit_type = upload->get_commit_type();
        row.sequence = upload->get_sequence();
        row.target_path = upload->get_target_path();
        row.online_cache = upload->get_online_edit_cache_path();
    }
    return row;
}

}  // namespace

UploadTaskRow UploadTaskRow::from_task(const TaskCmdPtr& task) {
    UploadTaskRow row = columns_of(task);
    if (TaskCmdPtr root = task->get_root_cmd()) {
        row.root = std::make_shared<UploadTaskRow>(columns_of(root));
        if (auto dir = boost::dynamic_pointer_cast<CompositeCmd>(root)) {
            row.root_is_directory = true;
            row.root_has_no_children = dir->is_empty();
        }
    }
    return row;
}

std::vector<UploadTaskRow> UploadTaskRow::from_tasks(const std::vector<TaskCmdPtr>& tasks) {
    std::vector<UploadTaskRow> rows;
    rows.reserve(tasks.size());
    for (const TaskCmdPtr& task : tasks) {
        if (task) rows.push_back(from_task(task));
    }
    return rows;
}

}  // namespace filetransfer
