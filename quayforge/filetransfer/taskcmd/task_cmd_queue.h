#pragma once

#include <cstdint>
#include <string>

#include "quayforge/filetransfer/file_trans_cmd_queue.h"
#include "quayforge/filetransfer/taskcmd/task_cmd.h"

namespace filetransfer {

// The one instantiation: tasks by id, key, size (a directory's aggregate) and kind.
using TaskCmdQueue = FileTransCmdQueue<TaskCmd, uint32_t (TaskCmd::*)() const, const std::string& (TaskCmd::*)() const,
                                       int64_t (TaskCmd::*)(), int32_t (TaskCmd::*)() const>;

inline TaskCmdQueue make_task_cmd_queue() {
    return TaskCmdQueue(&TaskCmd::get_cmd_id, &TaskCmd::get_cmd_key, &TaskCmd::get_size, &TaskCmd::get_cmd_type);
}

}  // namespace filetransfer
