#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quayforge/filetransfer/taskcmd/task_cmd.h"

namespace filetransfer {

// The stored columns of one download task, copied on the loop that owns the task, so the
// database loop never reads a task while the worker loop changes it.
struct DownloadTaskRow {
    uint32_t task_id = 0;
    std::string server_path;
    std::string local_path;
    int32_t status = 0;
    int64_t file_size = 0;
    int64_t complete_size = 0;
    bool is_dir = false;
    int32_t error_code = 0;
    std::string download_url;
    int32_t cmd_type = 0;
    uint32_t priority = 0;
    std::string md5;
    std::string context;
    std::string server_root_path;
    std::string batch_id;
    std::string trans_id;
    std::string root_trans_id;
    // NULL unless the task type has a value for them.
    bool has_reserved2 = false;
    int64_t reserved2 = 0;
    bool has_bt_texts = false;
    std::string reserved3;
    std::string reserved4;
    // "<fgid>|<extend info>"; "|" for a directory task.
    std::string reserved5 = "|";
    std::string cowork_id;
    // A file task carries extend info of its own (a directory task does not).
    bool is_file = false;
    // A type 8 or 16 task whose class cannot carry the type's columns.
    bool wrong_class = false;
    // The directory task above it, when there is one.
    std::shared_ptr<DownloadTaskRow> root;
    bool root_is_directory = false;
    bool root_has_no_children = false;

    static DownloadTaskRow from_task(const TaskCmdPtr& task);
    static std::vector<DownloadTaskRow> from_tasks(const std::vector<TaskCmdPtr>& tasks);
};

}  // namespace filetransfer
