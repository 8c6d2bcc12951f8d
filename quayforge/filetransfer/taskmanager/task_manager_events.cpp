#include <boost/bind/bind.hpp>
#include <boost/thread/lock_guard.hpp>

#include "base/internal_log.h"
#include "base/timer/async_timer.h"
#include "base/util/setting_accessors.h"
#include "quayforge/filetransfer/taskcmd/composite_cmd.h"
#include "quayforge/filetransfer/taskmanager/task_manager.h"
#include "quayforge/filetransfer/taskmanager/worker_timer.h"
#include "quayforge/filetransfer/taskprocessor/task_processor.h"

namespace filetransfer {

using Lock = boost::lock_guard<boost::recursive_mutex>;

namespace {
enum EventKind { kStart, kProgress, kEnd };
}  // namespace

void TaskManager::insert_task_data(uint32_t id, const boost::property_tree::ptree& tree, int target) {
    std::pair<std::map<uint32_t, boost::property_tree::ptree>*, boost::recursive_mutex*> maps[] = {
        {&_start_task_data, &_start_task_data_mutex},
        {&_progress_task_data, &_progress_task_data_mutex},
        {&_end_task_data, &_end_task_data_mutex},
    };
    for (int kind = 0; kind < 3; ++kind) {
        if (kind == target) continue;
        Lock lock(*maps[kind].second);
        maps[kind].first->erase(id);
    }
    Lock lock(*maps[target].second);
    (*maps[target].first)[id] = tree;
}

bool TaskManager::find_directory_of(const TaskCmdPtr& child, boost::shared_ptr<CompositeCmd>& dir) {
    TaskCmdPtr holder;
    if (!_all_cmd_queue.find_by_key(child->get_batch_id(), holder) || !holder) return false;
    dir = boost::dynamic_pointer_cast<CompositeCmd>(holder);
    return true;
}

void TaskManager::file_directory_progress(const boost::shared_ptr<CompositeCmd>& dir) {
    boost::property_tree::ptree object;
    dir->convert_to_json(object);
    object.put("child_count", std::to_string(dir->get_child_count()));
    object.put("generate_complete", dir->is_complete() ? "true" : "false");
    object.put("dir_rate", std::to_string(dir->get_dir_rate()));
    insert_task_data(dir->get_cmd_id(), object, kProgress);
}

BrowserCode TaskManager::on_processor_start(int id, boost::property_tree::ptree& tree) {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "TaskManager::on_processor_start id = %d start", id);
    {
        Lock lock(_channel_mutex);
        auto& entry = _cmd_id_to_trans_channel_map[id];
        if (!BASE_CHECK(entry.empty())) entry.clear();
    }
    insert_task_data(static_cast<uint32_t>(id), tree, kStart);
    Lock lock(_list_mutex);
    TaskCmdPtr task;
    if (!BASE_CHECK(_cmd_queue_running.find_by_id(id, task) && task)) return 1;
    if (task->is_child_cmd()) {
        boost::shared_ptr<CompositeCmd> dir;
        if (!BASE_CHECK(find_directory_of(task, dir) && dir)) return 1;
        if (!dir->is_complete() && dir->get_finish_size() == 0) {
            boost::property_tree::ptree object;
            dir->convert_to_json(object);
            insert_task_data(dir->get_cmd_id(), object, kStart);
        }
    }
    start_batch_notify_timer();
    return 0;
}

BrowserCode TaskManager::on_processor_progress(int id, boost::property_tree::ptree& tree) {
    insert_task_data(static_cast<uint32_t>(id), tree, kProgress);
    Lock lock(_list_mutex);
    TaskCmdPtr task;
    if (!BASE_CHECK(_cmd_queue_running.find_by_id(id, task) && task)) return 1;
    if (task->is_child_cmd()) {
        boost::shared_ptr<CompositeCmd> dir;
        if (!BASE_CHECK(find_directory_of(task, dir) && dir)) return 1;
        if (!dir->is_complete()) file_directory_progress(dir);
    }
    start_batch_notify_timer();
    add_instant_speed_log();
    return 0;
}

namespace {

FileTransTaskType state_of_code(int code) {
    switch (code) {
        case 0:
        case kCodeFinishedAlready: return FILE_TRANS_TASK_FINISHED;
        case kCodeStopped: return FILE_TRANS_TASK_DELETED;
        case kCodePaused: return FILE_TRANS_TASK_PAUSED;
        case kCodeSlept: return FILE_TRANS_TASK_WAITING;
        default: return FILE_TRANS_TASK_FAILED;
    }
}

}  // namespace

BrowserCode TaskManager::on_processor_complete(int id, int code, boost::property_tree::ptree& tree) {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "TaskManager::on_processor_complete id = %d complete(code=%d)", id, code);
    {
        Lock lock(_channel_mutex);
        _cmd_id_to_trans_channel_map.erase(id);
    }
    Lock lock(_list_mutex);
    _cmd_id_to_processor_map.erase(id);
    const bool slept = _slept_cmd_ids.erase(static_cast<uint32_t>(id)) != 0;
    TaskCmdPtr task;
    if (!_cmd_queue_running.key1_pop(static_cast<uint32_t>(id), task)) return 1;
    FileTransTaskType state = state_of_code(code);
    // A processor that ends a sleep like a stop must not lose the task: it goes back to waiting.
    if (slept && code == kCodeStopped) state = FILE_TRANS_TASK_WAITING;
    if (state == FILE_TRANS_TASK_PAUSED) BASE_CHECK(_cmd_queue_paused.push(task));
    if (state == FILE_TRANS_TASK_WAITING) BASE_CHECK(_cmd_queue_waiting.push(task));
    if (state == FILE_TRANS_TASK_FAILED) BASE_CHECK(_cmd_queue_failed.push(task));
    task->set_status(state);
    boost::property_tree::ptree end;
    boost::property_tree::ptree object;
    task->convert_to_json(object);
    end.add_child("task", object);
    end.add_child("meta", tree);
    insert_task_data(task->get_cmd_id(), end, kEnd);

    bool parent_check = false;
    base::util::get_app_setting_value_by_key("system_limit", "enable_download_parent_check", parent_check);
    bool need = false;
    boost::shared_ptr<CompositeCmd> dir;
    bool remembered = true;
    TaskCmdPtr holder;
    if (task->is_child_cmd() && _all_cmd_queue.find_by_key(task->get_batch_id(), holder)) {
        dir = boost::dynamic_pointer_cast<CompositeCmd>(holder);
        if (dir) {
            remembered = dir->get_need_update_status();
            if (parent_check) {
                check_need_parent_task(dir, task->get_root_path(), task->get_cmd_type() == 2, need);
                if (!need && dir->is_complete()) {
                    if (dir->get_status() != FILE_TRANS_TASK_DELETED && dir->get_status() != FILE_TRANS_TASK_FINISHED) {
                        need = true;
                    } else {
                        dir->set_status(FILE_TRANS_TASK_RUNNING);
                        dir->set_need_update_status(false);
                    }
                }
            } else {
                need = dir->is_complete();
            }
            if (state == FILE_TRANS_TASK_FAILED) dir->set_last_error(code);
            if (state == FILE_TRANS_TASK_FINISHED && !dir->is_complete()) file_directory_progress(dir);
        }
    }
    if (need && dir) {
        boost::property_tree::ptree dir_end;
        boost::property_tree::ptree dir_object;
        dir->convert_to_json(dir_object);
        dir_end.add_child("task", dir_object);
        insert_task_data(dir->get_cmd_id(), dir_end, kEnd);
    }
    start_batch_notify_timer();
    check_delete_parent_task(task, state, parent_check ? need : true);
    on_task_cmd_status_changed(TaskList{task}, state);
    if (dir) dir->set_need_update_status(remembered);
    check_channel_applicant();
    dispatch_task();
    return 0;
}

BrowserCode TaskManager::on_processor_cmd_status_changed(TaskCmdPtr cmd) {
    if (!BASE_CHECK(cmd)) return 7;
    if (_cmd_status_changed_callback) _cmd_status_changed_callback(TaskList{cmd}, FILE_TRANS_TASK_RUNNING);
    return 0;
}

void TaskManager::start_batch_notify_timer() {
    if (!_batch_notify_timer) {
        _batch_notify_timer = make_worker_timer();
        if (!BASE_CHECK(_batch_notify_timer)) return;
    }
    _batch_notify_timer->start(1000, false, boost::bind(&TaskManager::on_batch_notify_timer, self()));
}

void TaskManager::stop_batch_notify_timer() {
    if (_batch_notify_timer) _batch_notify_timer->cancel();
}

BrowserCode TaskManager::on_batch_notify_timer() {
    batch_task_notify(_start_task_data, _start_task_data_mutex, "start", ProcessorEventCallback(_processor_start_callback));
    batch_task_notify(_progress_task_data, _progress_task_data_mutex, "progress",
                      ProcessorEventCallback(_processor_progress_callback));
    batch_task_notify(_end_task_data, _end_task_data_mutex, "end", ProcessorEventCallback(_processor_end_callback));
    return _batch_notify_timer ? _batch_notify_timer->cancel() : 0;
}

void TaskManager::batch_task_notify(std::map<uint32_t, boost::property_tree::ptree>& data,
                                    boost::recursive_mutex& mutex, const char* name,
                                    const ProcessorEventCallback& listener) {
    boost::property_tree::ptree array;
    {
        Lock lock(mutex);
        for (const auto& entry : data) array.push_back(std::make_pair(std::string(), entry.second));
        data.clear();
    }
    if (!listener || array.empty()) return;
    boost::property_tree::ptree batch;
    batch.add_child(name, array);
    listener(batch);
}

}  // namespace filetransfer
