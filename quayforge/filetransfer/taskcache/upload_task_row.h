#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quayforge/filetransfer/taskcmd/task_cmd.h"

namespace filetransfer {

// The stored columns of one upload task, copied on the loop that owns the task, so the
// database loop never reads a task while the worker loop changes it.
struct UploadTaskRow {
    uint32_t task_id = 0;
    std::string server_path;
    std::string local_path;
    int32_t status = 0;
    int64_t file_size = 0;
    int64_t complete_size = 0;
    bool is_dir = false;
    int32_t error_code = 0;
    uint32_t commit_type = 0;
    int32_t cmd_type = 0;
    uint32_t priority = 0;
    uint32_t sequence = 0;
    std::string target_path;
    std::string local_root_path;
    std::string batch_id;
    std::string trans_id;
    std::string root_trans_id;
    std::string online_cache;
    // The directory task above it, when there is one.
    std::shared_ptr<UploadTaskRow> root;
    bool root_is_directory = false;
    bool root_has_no_children = false;

    static UploadTaskRow from_task(const TaskCmdPtr& task);
    static std::vector<UploadTaskRow> from_tasks(const std::vector<TaskCmdPtr>& tasks);
};

}  // namespace filetransfer
