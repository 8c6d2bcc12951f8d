#include <climits>

#include <boost/thread/lock_guard.hpp>

#include "base/internal_log.h"
#include "quayforge/filetransfer/taskcmd/bt_file_download_cmd.h"
#include "quayforge/filetransfer/taskcmd/composite_cmd.h"
#include "quayforge/filetransfer/taskmanager/task_manager.h"
#include "quayforge/filetransfer/taskprocessor/task_processor.h"

namespace filetransfer {

using ListLock = boost::lock_guard<boost::recursive_mutex>;

namespace {

// A directory task of the all-tasks list with this id, else empty.
boost::shared_ptr<CompositeCmd> directory_with_id(const TaskCmdQueue& all, unsigned int id) {
    TaskCmdPtr task;
    if (!all.find_by_id(id, task) || !task || task->is_child_cmd()) return {};
    return boost::dynamic_pointer_cast<CompositeCmd>(task);
}

}  // namespace

boost::shared_ptr<TaskProcessor> TaskManager::processor_of(uint32_t id) {
    auto found = _cmd_id_to_processor_map.find(static_cast<int>(id));
    return found == _cmd_id_to_processor_map.end() ? boost::shared_ptr<TaskProcessor>() : found->second;
}

int TaskManager::get_biggest_cmd_priority() {
    int biggest = 0;
    for (const TaskCmdQueue* queue : {&_cmd_queue_failed, &_cmd_queue_paused, &_cmd_queue_running, &_cmd_queue_waiting}) {
        if (queue->empty()) continue;
        const int first = static_cast<int>((*queue->items().begin())->get_priority());
        if (first > biggest) biggest = first;
    }
    return biggest;
}

int TaskManager::get_bigger_cmd_priority() {
    const int biggest = get_biggest_cmd_priority();
    return biggest == INT_MAX ? INT_MAX : biggest + 1;
}

void TaskManager::raise_priority(const TaskCmdPtr& cmd) {
    const int biggest = get_biggest_cmd_priority();
    if (biggest >= static_cast<int>(cmd->get_priority())) {
        cmd->set_priority(static_cast<uint32_t>(biggest == INT_MAX ? INT_MAX : biggest + 1));
    }
}

BrowserCode TaskManager::top_task(unsigned int id) {
    ListLock lock(_list_mutex);
    if (auto dir = directory_with_id(_all_cmd_queue, id)) {
        dir->set_need_update_status(false);
        TaskList children;
        dir->get_child_cmd(children);
        std::vector<unsigned int> ids;
        for (const TaskCmdPtr& child : children) {
            if (!BASE_CHECK(child)) {
                dir->set_need_update_status(true);
                return 1;
            }
            ids.push_back(child->get_cmd_id());
        }
        top_tasks(ids);
        dir->set_need_update_status(true);
        return 0;
    }
    top_single_task(id);
    return 0;
}

void TaskManager::move_out_of_state_lists(const std::vector<unsigned int>& ids, TaskList& running, TaskList& waiting,
                                          TaskList& report_running, bool& unknown) {
    for (unsigned int id : ids) {
        TaskCmdPtr task;
        if (_cmd_queue_running.key1_pop(id, task)) {
            const uint32_t before = task->get_priority();
            raise_priority(task);
            running.push_back(task);
            if (task->get_priority() != before) report_running.push_back(task);
            continue;
        }
        if (_cmd_queue_waiting.key1_pop(id, task) || _cmd_queue_paused.key1_pop(id, task) ||
            _cmd_queue_failed.key1_pop(id, task)) {
            raise_priority(task);
            waiting.push_back(task);
            continue;
        }
        unknown = true;
        return;
    }
}

BrowserCode TaskManager::top_single_task(unsigned int id) {
    ListLock lock(_list_mutex);
    TaskCmdPtr task;
    if (_cmd_queue_running.key1_pop(id, task)) {
        const uint32_t before = task->get_priority();
        raise_priority(task);
        _cmd_queue_running.push(task);
        if (task->get_priority() != before) on_task_cmd_status_changed(TaskList{task}, FILE_TRANS_TASK_RUNNING);
        return 0;
    }
    if (!_cmd_queue_waiting.key1_pop(id, task) && !_cmd_queue_paused.key1_pop(id, task) &&
        !_cmd_queue_failed.key1_pop(id, task)) {
        return 1;
    }
    raise_priority(task);
    _cmd_queue_waiting.push(task);
    for (const TaskCmdPtr& running : _cmd_queue_running.items()) {
        auto processor = processor_of(running->get_cmd_id());
        if (!BASE_CHECK(processor)) continue;
        _slept_cmd_ids.insert(running->get_cmd_id());
        processor->sleep();
    }
    on_task_cmd_status_changed(TaskList{task}, FILE_TRANS_TASK_WAITING);
    if (_cmd_queue_running.empty()) dispatch_task();
    return 0;
}

BrowserCode TaskManager::top_tasks(const std::vector<unsigned int>& ids) {
    ListLock lock(_list_mutex);
    TaskList running, waiting, report_running;
    bool unknown = false;
    move_out_of_state_lists(ids, running, waiting, report_running, unknown);
    // Whatever was taken goes back, also when a later id was unknown.
    for (const TaskCmdPtr& task : running) _cmd_queue_running.push(task);
    if (!waiting.empty()) {
        for (const TaskCmdPtr& task : waiting) _cmd_queue_waiting.push(task);
        for (const TaskCmdPtr& task : _cmd_queue_running.items()) {
            auto processor = processor_of(task->get_cmd_id());
            if (!BASE_CHECK(processor)) continue;
            _slept_cmd_ids.insert(task->get_cmd_id());
            processor->sleep();
        }
        on_task_cmd_status_changed(waiting, FILE_TRANS_TASK_WAITING);
    }
    if (!report_running.empty()) on_task_cmd_status_changed(report_running, FILE_TRANS_TASK_RUNNING);
    if (_cmd_queue_running.empty()) dispatch_task();
    return unknown ? 1 : 0;
}

BrowserCode TaskManager::enqueue_task(unsigned int id) {
    ListLock lock(_list_mutex);
    if (auto dir = directory_with_id(_all_cmd_queue, id)) {
        dir->set_status(FILE_TRANS_TASK_RUNNING);
        dir->set_last_error(0);
        dir->set_need_update_status(false);
        TaskList children;
        dir->get_child_cmd(children);
        for (const TaskCmdPtr& child : children) {
            if (!BASE_CHECK(child)) {
                dir->set_need_update_status(true);
                return 1;
            }
            enqueue_single_task(child->get_cmd_id());
        }
        dir->set_need_update_status(true);
        return 0;
    }
    enqueue_single_task(id);
    return 0;
}

BrowserCode TaskManager::enqueue_single_task(unsigned int id) {
    ListLock lock(_list_mutex);
    TaskCmdPtr moved;
    if (_cmd_queue_waiting.has_id(id)) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "TaskManager::enqueue_task cmd(id=%d) exist in _cmd_queue_waiting", id);
    } else if (_cmd_queue_running.has_id(id)) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "TaskManager::enqueue_task cmd(id=%d) exist in _cmd_queue_running", id);
    } else if (_cmd_queue_paused.has_id(id)) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "TaskManager::enqueue_task cmd(id=%d) _cmd_queue_paused-> _cmd_queue_waiting",
                     id);
        BASE_CHECK(_cmd_queue_paused.key1_pop(id, moved));
        BASE_CHECK(_cmd_queue_waiting.push(moved));
    } else if (_cmd_queue_failed.has_id(id)) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "TaskManager::enqueue_task cmd(id=%d) _cmd_queue_failed-> _cmd_queue_waiting",
                     id);
        BASE_CHECK(_cmd_queue_failed.key1_pop(id, moved));
        BASE_CHECK(_cmd_queue_waiting.push(moved));
    } else {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "TaskManager::enqueue_task cmd(id=%d) not found", id);
    }
    if (moved) on_task_cmd_status_changed(TaskList{moved}, FILE_TRANS_TASK_WAITING);
    dispatch_task();
    return 0;
}

BrowserCode TaskManager::enqueue_all_task(int mask) {
    ListLock lock(_list_mutex);
    int kinds = 0;
    TaskList from_failed, from_paused, discarded;
    struct Source {
        TaskCmdQueue* queue;
        TaskList* moved;
        const char* ok_text;
        const char* discard_text;
    } sources[] = {
        {&_cmd_queue_failed, &from_failed, "TaskManager::enqueue_all_task cmd(id=%d) _cmd_queue_failed-> _cmd_queue_waiting succeed",
         "TaskManager::enqueue_all_task cmd(id=%d) _cmd_queue_failed-> _cmd_queue_waiting discard"},
        {&_cmd_queue_paused, &from_paused, "TaskManager::enqueue_all_task cmd(id=%d) _cmd_queue_paused-> _cmd_queue_waiting succeed",
         "TaskManager::enqueue_all_task cmd(id=%d) _cmd_queue_paused-> _cmd_queue_waiting discard"},
    };
    for (const Source& source : sources) {
        TaskList taken;
        source.queue->get_item_vector(mask, taken);
        source.queue->clear(mask);
        for (const TaskCmdPtr& task : taken) {
            if (_cmd_queue_waiting.push(task)) {
                internal_log(LOG_DETAIL, BASE_LOG_TAGS, source.ok_text, task->get_cmd_id());
                source.moved->push_back(task);
            } else {
                internal_log(LOG_ERROR, BASE_LOG_TAGS, source.discard_text, task->get_cmd_id());
                BASE_CHECK(false);
                discarded.push_back(task);
            }
            kinds |= task->get_cmd_type();
        }
    }
    on_task_cmd_status_changed(from_paused, FILE_TRANS_TASK_WAITING);
    on_task_cmd_status_changed(from_failed, FILE_TRANS_TASK_WAITING);
    on_task_cmd_status_changed(discarded, FILE_TRANS_TASK_DELETED);
    call_cmd_changed(kinds);
    dispatch_task();
    return 0;
}

BrowserCode TaskManager::resume_torrent_task(const boost::property_tree::ptree& tree) {
    return resume_single_task(tree);
}

BrowserCode TaskManager::resume_single_task(const boost::property_tree::ptree& tree) {
    ListLock lock(_list_mutex);
    auto id_node = tree.get_child_optional("id");
    auto risk_node = tree.get_child_optional("copy_right_risk");
    if (!BASE_CHECK(!tree.empty() && id_node && risk_node)) return 7;
    uint32_t id = 0;
    int32_t risk = 0;
    try {
        id = static_cast<uint32_t>(std::stoul(id_node->data()));
        risk = std::stoi(risk_node->data());
    } catch (const std::exception&) {
        BASE_CHECK(false);
        return 7;
    }
    if (_cmd_queue_running.has_id(id)) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "TaskManager::resume_task cmd(id=%d) 在_cmd_queue_running", id);
        auto processor = processor_of(id);
        if (!BASE_CHECK(processor)) return 1;
        processor->resume_torrent_task(tree);
    }
    TaskCmdPtr task;
    FileTransTaskType state = FILE_TRANS_TASK_PAUSED;
    if (_cmd_queue_paused.find_by_id(id, task)) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "TaskManager::resume_task cmd(id=%d) exist in _cmd_queue_paused", id);
    } else if (_cmd_queue_waiting.find_by_id(id, task)) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "TaskManager::resume_task cmd(id=%d) exist in _cmd_queue_waiting", id);
        state = FILE_TRANS_TASK_WAITING;
    } else if (_cmd_queue_running.find_by_id(id, task)) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "TaskManager::resume_task cmd(id=%d) exist in _cmd_queue_running", id);
        state = FILE_TRANS_TASK_RUNNING;
    } else {
        return 0;
    }
    auto bt = boost::dynamic_pointer_cast<BtFileDownloadCmd>(task);
    if (!BASE_CHECK(bt)) return 1;
    if (risk != 0) {
        bt->set_url("");
    } else {
        bt->set_risk_level(2);
    }
    bt->set_detect_info("");
    on_task_cmd_status_changed(TaskList{task}, state);
    return 0;
}

BrowserCode TaskManager::pause_task(unsigned int id) {
    ListLock lock(_list_mutex);
    if (auto dir = directory_with_id(_all_cmd_queue, id)) {
        dir->set_status(FILE_TRANS_TASK_PAUSED);
        dir->set_last_error(kCodePaused);
        dir->set_need_update_status(false);
        TaskList children;
        dir->get_child_cmd(children);
        for (const TaskCmdPtr& child : children) {
            if (!BASE_CHECK(child)) {
                dir->set_need_update_status(true);
                return 1;
            }
            pause_single_task(child->get_cmd_id());
        }
        dir->set_need_update_status(true);
        return 0;
    }
    pause_single_task(id);
    return 0;
}

BrowserCode TaskManager::pause_single_task(unsigned int id) {
    ListLock lock(_list_mutex);
    if (_cmd_queue_paused.has_id(id)) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "TaskManager::pause_task cmd(id=%d) exist in _cmd_queue_paused", id);
        return 0;
    }
    if (_cmd_queue_running.has_id(id)) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS,
                     "TaskManager::pause_task cmd(id=%d) 在_cmd_queue_running中 invoke processor->pause ", id);
        auto processor = processor_of(id);
        if (!BASE_CHECK(processor)) return 1;
        _slept_cmd_ids.erase(id);
        return processor->pause();
    }
    TaskCmdPtr task;
    if (_cmd_queue_waiting.has_id(id)) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "TaskManager::pause_task cmd(id=%d) _cmd_queue_waiting-> _cmd_queue_paused",
                     id);
        BASE_CHECK(_cmd_queue_waiting.key1_pop(id, task));
        BASE_CHECK(_cmd_queue_paused.push(task));
        on_task_cmd_status_changed(TaskList{task}, FILE_TRANS_TASK_PAUSED);
        return 0;
    }
    if (_cmd_queue_failed.has_id(id)) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "TaskManager::pause_task cmd(id=%d) exist in _cmd_queue_failed", id);
        return 0;
    }
    internal_log(LOG_ERROR, BASE_LOG_TAGS, "TaskManager::pause_task cmd(id=%d) not found", id);
    return 0;
}

BrowserCode TaskManager::pause_all_task(int mask) {
    ListLock lock(_list_mutex);
    int kinds = 0;
    TaskList taken, moved, discarded;
    _cmd_queue_waiting.get_item_vector(mask, taken);
    _cmd_queue_waiting.clear(mask);
    for (const TaskCmdPtr& task : taken) {
        if (_cmd_queue_paused.push(task)) {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS,
                         "TaskManager::pause_all_task cmd(id=%d) _cmd_queue_waiting-> _cmd_queue_paused succeed",
                         task->get_cmd_id());
            moved.push_back(task);
        } else {
            internal_log(LOG_ERROR, BASE_LOG_TAGS,
                         "TaskManager::pause_all_task cmd(id=%d) _cmd_queue_waiting-> _cmd_queue_paused discard",
                         task->get_cmd_id());
            BASE_CHECK(false);
            discarded.push_back(task);
        }
        kinds |= task->get_cmd_type();
    }
    TaskList running;
    _cmd_queue_running.get_item_vector(mask, running);
    for (const TaskCmdPtr& task : running) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS,
                     "TaskManager::pause_all_task cmd(id=%d) exist in _cmd_queue_running invoke processor->pause",
                     task->get_cmd_id());
        auto processor = processor_of(task->get_cmd_id());
        if (BASE_CHECK(processor)) {
            _slept_cmd_ids.erase(task->get_cmd_id());
            processor->pause();
        }
        kinds |= task->get_cmd_type();
    }
    on_task_cmd_status_changed(moved, FILE_TRANS_TASK_PAUSED);
    on_task_cmd_status_changed(discarded, FILE_TRANS_TASK_DELETED);
    call_cmd_changed(kinds);
    return 0;
}

BrowserCode TaskManager::delete_task(unsigned int id) {
    ListLock lock(_list_mutex);
    if (auto dir = directory_with_id(_all_cmd_queue, id)) {
        dir->set_status(FILE_TRANS_TASK_DELETED);
        dir->set_need_update_status(false);
        TaskList children;
        dir->get_child_cmd(children);
        for (const TaskCmdPtr& child : children) {
            if (!BASE_CHECK(child)) return 1;
            delete_single_task(child->get_cmd_id(), false);
        }
        call_cmd_changed(dir->get_cmd_type());
        return 0;
    }
    delete_single_task(id, true);
    return 0;
}

BrowserCode TaskManager::delete_single_task(unsigned int id, bool notify) {
    ListLock lock(_list_mutex);
    TaskCmdPtr removed;
    int kinds = 0;
    if (_cmd_queue_paused.key1_pop(id, removed)) {
        check_delete_parent_task(removed, FILE_TRANS_TASK_DELETED, true);
        kinds = removed->get_cmd_type();
    } else if (_cmd_queue_running.has_id(id)) {
        auto processor = processor_of(id);
        if (!BASE_CHECK(processor)) return 1;
        _slept_cmd_ids.erase(id);
        processor->stop();
    } else if (_cmd_queue_waiting.key1_pop(id, removed) || _cmd_queue_failed.key1_pop(id, removed)) {
        check_delete_parent_task(removed, FILE_TRANS_TASK_DELETED, true);
        kinds = removed->get_cmd_type();
    } else {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, " TaskManager::delete_task cmd(id=%d) not found", id);
    }
    if (removed) on_task_cmd_status_changed(TaskList{removed}, FILE_TRANS_TASK_DELETED);
    if (notify) call_cmd_changed(kinds);
    dispatch_task();
    return 0;
}

BrowserCode TaskManager::check_delete_parent_task(const TaskCmdPtr& cmd, FileTransTaskType state, bool remove_empty) {
    if (!BASE_CHECK(cmd)) return 7;
    if (state != FILE_TRANS_TASK_DELETED && state != FILE_TRANS_TASK_FINISHED) return 0;
    ListLock lock(_list_mutex);
    TaskCmdPtr holder;
    if (_all_cmd_queue.find_by_key(cmd->get_batch_id(), holder) && holder && !holder->is_child_cmd()) {
        if (auto dir = boost::dynamic_pointer_cast<CompositeCmd>(holder)) {
            dir->remove_cmd(cmd);
            if (remove_empty && dir->is_empty()) {
                TaskCmdPtr gone;
                BASE_CHECK(_all_cmd_queue.key2_pop(dir->get_cmd_key(), gone));
            } else {
                dir->update_status();
            }
            return 0;
        }
    }
    TaskCmdPtr gone;
    BASE_CHECK(_all_cmd_queue.key1_pop(cmd->get_cmd_id(), gone));
    return 0;
}

BrowserCode TaskManager::delete_all_task(int mask) {
    ListLock lock(_list_mutex);
    TaskList taken;
    for (TaskCmdQueue* queue : {&_cmd_queue_waiting, &_cmd_queue_paused, &_cmd_queue_failed}) {
        TaskList part;
        queue->get_item_vector(mask, part);
        queue->clear(mask);
        taken.insert(taken.end(), part.begin(), part.end());
    }
    TaskList running;
    _cmd_queue_running.get_item_vector(mask, running);
    for (const TaskCmdPtr& task : running) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, " DeleteAllTask cmd(id=%d) exist in _cmd_queue_running invoke processor->stop",
                     task->get_cmd_id());
        auto processor = processor_of(task->get_cmd_id());
        if (BASE_CHECK(processor)) {
            _slept_cmd_ids.erase(task->get_cmd_id());
            processor->stop();
        }
    }
    int kinds = 0;
    for (const TaskCmdPtr& task : taken) {
        check_delete_parent_task(task, FILE_TRANS_TASK_DELETED, true);
        kinds |= task->get_cmd_type();
    }
    on_task_cmd_status_changed(taken, FILE_TRANS_TASK_DELETED);
    call_cmd_changed(kinds);
    return 0;
}

BrowserCode TaskManager::refresh_url() {
    ListLock lock(_list_mutex);
    for (auto& entry : _cmd_id_to_processor_map) {
        if (entry.second) entry.second->refresh_url();
    }
    return 0;
}

bool TaskManager::is_recoverable_error(int code) {
    switch (code) {
        case -6: case -5: case -4: case -3: case 10: case 31045: case 31047: case 99999: case 1250100: case 1251000:
            return true;
        default:
            return false;
    }
}

bool TaskManager::is_process_crash_error(int code) { return code == 1250004 || code == 1251000 || code == 1251001; }

BrowserCode TaskManager::enqueue_recoverable_task() {
    ListLock lock(_list_mutex);
    TaskList failed, moved;
    int kinds = 0;
    _cmd_queue_failed.get_item_vector(failed);
    for (const TaskCmdPtr& task : failed) {
        const int code = task->get_last_error();
        if (!is_recoverable_error(code)) continue;
        if (_cmd_queue_waiting.push(task)) {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS, "task (code=%d) cmd(id=%d) _cmd_queue_failed-> _cmd_queue_waiting recover succeed",
                         code, task->get_cmd_id());
            kinds |= task->get_cmd_type();
            moved.push_back(task);
        } else {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "task (code=%d) cmd(id=%d) _cmd_queue_failed-> _cmd_queue_waiting recover fail",
                         code, task->get_cmd_id());
        }
    }
    _cmd_queue_failed.key2_remove(moved);
    on_task_cmd_status_changed(moved, FILE_TRANS_TASK_WAITING);
    call_cmd_changed(kinds);
    dispatch_task();
    return 0;
}

BrowserCode TaskManager::enqueue_recoverable_process_crash_fail_task() {
    ListLock lock(_list_mutex);
    TaskList failed, moved;
    int kinds = 0;
    _cmd_queue_failed.get_item_vector(failed);
    for (const TaskCmdPtr& task : failed) {
        const int code = task->get_last_error();
        if (!is_process_crash_error(code)) continue;
        if (_cmd_queue_waiting.push(task)) {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS,
                         "TaskManager::enqueue_recoverable_process_crash_fail_task(code = % d) cmd(id = % d) "
                         "_cmd_queue_failed->_cmd_queue_waiting recover succeed",
                         code, task->get_cmd_id());
            kinds |= task->get_cmd_type();
            moved.push_back(task);
        } else {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS,
                         "TaskManager::enqueue_recoverable_process_crash_fail_task(code = % d) cmd(id = % d) "
                         "_cmd_queue_failed->_cmd_queue_waiting recover fail",
                         code, task->get_cmd_id());
        }
    }
    _cmd_queue_failed.key2_remove(moved);
    if (!moved.empty()) {
        on_task_cmd_status_changed(moved, FILE_TRANS_TASK_WAITING);
        call_cmd_changed(kinds);
    }
    dispatch_task();
    return 0;
}

}  // namespace filetransfer
