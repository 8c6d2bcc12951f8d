#include "quayforge/filetransfer/taskmanager/task_manager.h"

#include <boost/bind/bind.hpp>
#include <boost/thread/lock_guard.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/timer/async_timer.h"
#include "quayforge/filetransfer/taskcmd/composite_cmd.h"
#include "quayforge/filetransfer/taskmanager/worker_timer.h"
#include "quayforge/filetransfer/taskprocessor/task_processor.h"

namespace filetransfer {

using ListLock = boost::lock_guard<boost::recursive_mutex>;

TaskManager::TaskManager()
    : _cmd_queue_waiting(make_task_cmd_queue()),
      _cmd_queue_running(make_task_cmd_queue()),
      _cmd_queue_paused(make_task_cmd_queue()),
      _cmd_queue_failed(make_task_cmd_queue()),
      _all_cmd_queue(make_task_cmd_queue()) {}

TaskManager::~TaskManager() = default;

BrowserCode TaskManager::initialize() {
    _lazy_dispatch_timer = make_worker_timer();
    return BASE_CHECK(_lazy_dispatch_timer) ? 0 : 6;
}

void TaskManager::register_cmd_type(int kind) {
    ListLock lock(_list_mutex);
    for (TaskCmdQueue* queue :
         {&_cmd_queue_waiting, &_cmd_queue_running, &_cmd_queue_paused, &_cmd_queue_failed, &_all_cmd_queue}) {
        queue->register_cmd_type(kind);
    }
}

BrowserCode TaskManager::init_internal_state(CmdChangedCallback on_cmd_changed,
                                             CmdStatusChangedCallback on_status_changed,
                                             ProcessorEventCallback on_start, ProcessorEventCallback on_progress,
                                             ProcessorEventCallback on_end, GenerateCmdIdCallback generate_cmd_id) {
    base::messageloop::post_worker_task(boost::bind(&TaskManager::init_internal_worker_thread, self(), on_cmd_changed,
                                                    on_status_changed, on_start, on_progress, on_end,
                                                    generate_cmd_id));
    return 0;
}

BrowserCode TaskManager::init_internal_worker_thread(CmdChangedCallback on_cmd_changed,
                                                     CmdStatusChangedCallback on_status_changed,
                                                     ProcessorEventCallback on_start,
                                                     ProcessorEventCallback on_progress, ProcessorEventCallback on_end,
                                                     GenerateCmdIdCallback generate_cmd_id) {
    if (!BASE_CHECK(on_cmd_changed && on_status_changed && on_start && on_progress && on_end)) return 7;
    _cmd_changed_callback = on_cmd_changed;
    _cmd_status_changed_callback = on_status_changed;
    _processor_start_callback = on_start;
    _processor_progress_callback = on_progress;
    _processor_end_callback = on_end;
    _generate_cmd_id_callback = generate_cmd_id;
    _sync_task_full = false;
    return 0;
}

BrowserCode TaskManager::clear_internal_state() {
    base::messageloop::post_worker_task(boost::bind(&TaskManager::clear_internal_worker_thread, self()));
    return 0;
}

BrowserCode TaskManager::clear_internal_worker_thread() {
    ListLock lock(_list_mutex);
    for (auto& entry : _cmd_id_to_processor_map) {
        if (entry.second) entry.second->pause();
    }
    _cmd_id_to_processor_map.clear();
    for (TaskCmdQueue* queue :
         {&_cmd_queue_failed, &_cmd_queue_paused, &_cmd_queue_running, &_cmd_queue_waiting, &_all_cmd_queue}) {
        clear_task_cmd_queue(*queue);
    }
    _channel_applicants.clear();
    {
        ListLock channel_lock(_channel_mutex);
        _cmd_id_to_trans_channel_map.clear();
    }
    _cmd_changed_callback.clear();
    _cmd_status_changed_callback.clear();
    if (_batch_notify_timer) _batch_notify_timer->cancel();
    for (auto pending : {std::make_pair(&_start_task_data, &_start_task_data_mutex),
                         std::make_pair(&_progress_task_data, &_progress_task_data_mutex),
                         std::make_pair(&_end_task_data, &_end_task_data_mutex)}) {
        ListLock data_lock(*pending.second);
        pending.first->clear();
    }
    _sync_task_full = false;
    _server_download_speed_limit = 0;
    _last_instant_speed_log_time = 0;
    _total_speed_limit = 0;
    if (_lazy_dispatch_timer) _lazy_dispatch_timer->cancel();
    return 0;
}

BrowserCode TaskManager::set_max_task_count(int n) {
    if (!BASE_CHECK(n > 0)) return 7;
    _max_task_count = n;
    return 0;
}

BrowserCode TaskManager::set_expect_task_count(int n) {
    if (!BASE_CHECK(n <= _max_task_count)) return 7;
    if (n != _expect_task_count) {
        _expect_task_count = n;
        dispatch_task();
    }
    return 0;
}

BrowserCode TaskManager::on_task_cmd_status_changed(const TaskList& tasks, FileTransTaskType state) {
    for (const TaskCmdPtr& task : tasks) task->set_status(state);
    if (_cmd_status_changed_callback) _cmd_status_changed_callback(TaskList(tasks), state);
    return 0;
}

void TaskManager::call_cmd_changed(int kinds) {
    if (_cmd_changed_callback) _cmd_changed_callback(kinds);
}

BrowserCode TaskManager::merge_task_cmd(boost::shared_ptr<TaskCmdQueue> incoming) {
    if (!BASE_CHECK(incoming)) return 7;
    ListLock lock(_list_mutex);
    if (!incoming->empty()) {
        TaskList failed_again, paused_again, running_dupes, merged;
        _cmd_queue_failed.key2_difference(*incoming, failed_again);
        incoming->key2_remove(failed_again);
        _cmd_queue_paused.key2_difference(*incoming, paused_again);
        incoming->key2_remove(paused_again);
        if (!_cmd_queue_running.empty()) incoming->key2_difference(_cmd_queue_running, running_dupes);
        for (const TaskCmdPtr& dupe : running_dupes) {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS, "cmd (%s) is running, ignored", dupe->get_cmd_key().c_str());
        }
        _cmd_queue_waiting.merge(*incoming, merged);
        int kinds = 0;
        for (const TaskCmdPtr& task : merged) kinds |= task->get_cmd_type();
        for (const TaskList* list : {&failed_again, &paused_again}) {
            for (const TaskCmdPtr& task : *list) {
                _cmd_queue_waiting.push(task);
                kinds |= task->get_cmd_type();
            }
        }
        add_task_cmd_to_all_cmd_queue(failed_again);
        add_task_cmd_to_all_cmd_queue(paused_again);
        add_task_cmd_to_all_cmd_queue(merged);
        on_task_cmd_status_changed(failed_again, FILE_TRANS_TASK_WAITING);
        on_task_cmd_status_changed(paused_again, FILE_TRANS_TASK_WAITING);
        on_task_cmd_status_changed(merged, FILE_TRANS_TASK_WAITING);
        call_cmd_changed(kinds);
    }
    dispatch_task();
    return 0;
}

BrowserCode TaskManager::add_history_task_cmd(TaskCmdQueue waiting, TaskCmdQueue paused, TaskCmdQueue failed,
                                              TaskCmdQueue all) {
    ListLock lock(_list_mutex);
    TaskList ignored;
    if (!all.empty()) _all_cmd_queue.merge(all, ignored);
    struct Restore {
        TaskCmdQueue* stored;
        TaskCmdQueue* mine;
        FileTransTaskType state;
        const char* discard_text;
        const char* add_text;
    } restores[] = {
        {&waiting, &_cmd_queue_waiting, FILE_TRANS_TASK_WAITING,
         "TaskManager::add_history_task_cmd cmd_queue_waiting task discard count[%d]",
         "TaskManager::add_history_task_cmd _cmd_queue_waiting add %d cmd "},
        {&paused, &_cmd_queue_paused, FILE_TRANS_TASK_PAUSED,
         "TaskManager::add_history_task_cmd cmd_queue_paused task discard count[%d]",
         "TaskManager::add_history_task_cmd _cmd_queue_paused add %d cmd "},
        {&failed, &_cmd_queue_failed, FILE_TRANS_TASK_FAILED,
         "TaskManager::add_history_task_cmd cmd_queue_fail task discard count[%d]",
         "TaskManager::add_history_task_cmd _cmd_queue_failed add %d cmd "},
    };
    int kinds = 0;
    bool any_added = false;
    for (Restore& restore : restores) {
        if (restore.stored->empty()) continue;
        TaskList discarded, added;
        if (!restore.mine->empty()) restore.stored->key2_difference(*restore.mine, discarded);
        if (!discarded.empty()) {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS, restore.discard_text, static_cast<int>(discarded.size()));
            for (const TaskCmdPtr& task : discarded) {
                internal_log(LOG_DETAIL, BASE_LOG_TAGS, "TaskManager::add_history_task_cmd task discard cmdkey(%s)",
                             task->get_cmd_key().c_str());
            }
        }
        // At sign-in the lists are empty: the stored queue is taken whole.
        if (!restore.mine->adopt(*restore.stored, added)) restore.mine->merge(*restore.stored, added);
        for (const TaskCmdPtr& task : added) kinds |= task->get_cmd_type();
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, restore.add_text, static_cast<int>(added.size()));
        add_task_cmd_to_all_cmd_queue(added);
        on_task_cmd_status_changed(added, restore.state);
        any_added = any_added || !added.empty();
    }
    if (any_added) call_cmd_changed(kinds);
    refresh_composite_task_last_finish_size();
    dispatch_task();
    return 0;
}

BrowserCode TaskManager::add_task_cmd_to_all_cmd_queue(const TaskList& tasks) {
    ListLock lock(_list_mutex);
    _all_cmd_queue.reserve(_all_cmd_queue.size() + tasks.size());
    for (const TaskCmdPtr& task : tasks) add_cmd_to_all_cmd_queue(task);
    return 0;
}

BrowserCode TaskManager::add_cmd_to_all_cmd_queue(const TaskCmdPtr& cmd) {
    if (!BASE_CHECK(cmd)) return 1;
    ListLock lock(_list_mutex);
    if (!cmd->is_child_cmd()) {
        // push passes over a present key without a word.
        if (!_all_cmd_queue.has_id(cmd->get_cmd_id())) _all_cmd_queue.push(cmd);
        return 0;
    }
    TaskCmdPtr holder;
    if (_all_cmd_queue.find_by_key(cmd->get_batch_id(), holder)) {
        auto dir = boost::dynamic_pointer_cast<CompositeCmd>(holder);
        if (!BASE_CHECK(dir)) return 1;
        dir->add_cmd(cmd);
        return 0;
    }
    const uint32_t id = _generate_cmd_id_callback ? _generate_cmd_id_callback() : 0;
    if (!BASE_CHECK(id != 0)) return 1;
    boost::shared_ptr<CompositeCmd> dir;
    try {
        dir = boost::shared_ptr<CompositeCmd>(new CompositeCmd(id, true, "", "", 0, cmd->get_cmd_type(),
                                                               cmd->get_root_path(), cmd->get_batch_id(),
                                                               cmd->get_root_trans_id(), cmd->get_cid()));
    } catch (const std::exception&) {
        BASE_CHECK(false);
        return 6;
    }
    dir->add_cmd(cmd);
    _all_cmd_queue.push(dir);
    return 0;
}

bool TaskManager::refresh_composite_task_last_finish_size() {
    ListLock lock(_list_mutex);
    for (const TaskCmdPtr& task : _all_cmd_queue.items()) {
        if (!task->get_is_dir()) continue;
        auto dir = boost::dynamic_pointer_cast<CompositeCmd>(task);
        if (!BASE_CHECK(dir)) return false;
        dir->refresh_last_finish_size();
    }
    return true;
}

BrowserCode TaskManager::clear_task_cmd_queue(TaskCmdQueue& queue) {
    ListLock lock(_list_mutex);
    TaskCmdPtr task;
    while (queue.pop(task)) {
        task->set_root_cmd(TaskCmdPtr());
        // A directory's children point back at it: cut those links too.
        if (auto dir = boost::dynamic_pointer_cast<CompositeCmd>(task)) {
            TaskList children;
            dir->get_child_cmd(children);
            for (const TaskCmdPtr& child : children) child->set_root_cmd(TaskCmdPtr());
        }
    }
    queue.clear();
    return 0;
}

BrowserCode TaskManager::get_waiting_task_cmd(TaskCmdPtr& out) {
    ListLock lock(_list_mutex);
    if (!BASE_CHECK(_cmd_queue_waiting.pop(out))) return 1;
    return 0;
}

int TaskManager::calculate_smart_max_task_count() { return _max_task_count; }

BrowserCode TaskManager::check_need_parent_task(boost::shared_ptr<CompositeCmd> dir, const std::string&, bool,
                                                bool& need) {
    if (dir) need = dir->is_complete();
    return 0;
}

BrowserCode TaskManager::get_server_download_speed_limit(long long& limit) {
    limit = _server_download_speed_limit;
    return 0;
}

}  // namespace filetransfer
