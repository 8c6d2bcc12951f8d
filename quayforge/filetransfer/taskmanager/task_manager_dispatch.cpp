#include <algorithm>

#include <boost/bind/bind.hpp>
#include <boost/thread/lock_guard.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/timer/async_timer.h"
#include "base/timer/clock.h"
#include "quayforge/filetransfer/taskmanager/task_manager.h"
#include "quayforge/filetransfer/taskmanager/worker_timer.h"
#include "quayforge/filetransfer/taskprocessor/task_processor.h"

namespace filetransfer {

using ListLock = boost::lock_guard<boost::recursive_mutex>;

namespace {
// The error of a task whose processor could not be made.
constexpr int32_t kNoProcessorError = 1200000;
}  // namespace

BrowserCode TaskManager::dispatch_task() {
    base::messageloop::post_worker_task(boost::bind(&TaskManager::dispatch_task_internal, self()));
    return 0;
}

BrowserCode TaskManager::dispatch_task_internal() {
    if (!_enable_dispatch) return 1;
    ListLock lock(_list_mutex);
    const int sync_mask = get_sync_cmd_task_type();
    const int non_sync_mask = get_non_sync_cmd_task_type();
    // Takes the task into the running list and starts it; false after an assertion.
    auto take = [this](const TaskCmdPtr& task) -> bool {
        if (!BASE_CHECK(task)) return false;
        TaskCmdPtr taken;
        _cmd_queue_waiting.key1_pop(task->get_cmd_id(), taken);
        if (!BASE_CHECK(_cmd_queue_running.push(task))) return false;
        start_task(task);
        return true;
    };
    TaskCmdPtr next;
    auto sync_full = [&] { return _cmd_queue_running.count(sync_mask) > get_sync_task_max_count(); };
    while (_cmd_queue_running.count(sync_mask) == 0 && _cmd_queue_waiting.front(sync_mask, next)) {
        if (check_lazy_dispatch()) return 0;
        if (!take(next)) return 1;
        _sync_task_full = sync_full();
    }
    while (_cmd_queue_running.count(non_sync_mask) == 0 && _cmd_queue_waiting.front(non_sync_mask, next)) {
        if (check_lazy_dispatch()) return 0;
        if (!take(next)) return 1;
    }
    _sync_task_full = sync_full();
    while (_cmd_queue_running.count(sync_mask) <= get_sync_task_max_count() &&
           _cmd_queue_waiting.front(sync_mask, next)) {
        if (check_lazy_dispatch()) return 0;
        if (!take(next)) return 1;
        _sync_task_full = sync_full();
    }
    while (!is_non_sync_task_full() && _cmd_queue_waiting.front(non_sync_mask, next) && !check_lazy_dispatch()) {
        if (!take(next)) return 1;
    }
    return 0;
}

BrowserCode TaskManager::enable_dispatch_task(bool on) {
    _enable_dispatch = on;
    dispatch_task();
    return 0;
}

bool TaskManager::check_lazy_dispatch() {
    const int interval = get_dispath_task_interval();
    const int64_t now = base::timer::steady_ms();
    if (interval < 1) return false;
    const int64_t elapsed = now - _last_dispatch_time;
    if (elapsed < 0 || elapsed >= interval) return false;
    const int64_t remaining = interval - elapsed;
    if (remaining <= 3000) {
        block_on_clock(static_cast<int>(remaining));
        return false;
    }
    if (!BASE_CHECK(_lazy_dispatch_timer)) return false;
    _lazy_dispatch_timer->cancel();
    _lazy_dispatch_timer->start(interval, false, boost::bind(&TaskManager::on_lazy_dispatch_timer, self()));
    return true;
}

void TaskManager::on_lazy_dispatch_timer() { dispatch_task(); }

BrowserCode TaskManager::start_task(const TaskCmdPtr& cmd) {
    if (!BASE_CHECK(cmd)) return 1;
    ListLock lock(_list_mutex);
    boost::shared_ptr<TaskProcessor> processor = create_task_processor(cmd);
    if (!BASE_CHECK(processor)) {
        // Without a processor the task would sit in the running list for good, holding a
        // slot: it fails instead, and the recovery sweeps or the user can retry it.
        TaskCmdPtr taken;
        _cmd_queue_running.key1_pop(cmd->get_cmd_id(), taken);
        cmd->set_last_error(kNoProcessorError);
        BASE_CHECK(_cmd_queue_failed.push(cmd));
        on_task_cmd_status_changed(TaskList{cmd}, FILE_TRANS_TASK_FAILED);
        return 1;
    }
    const int id = static_cast<int>(cmd->get_cmd_id());
    if (!BASE_CHECK(_cmd_id_to_processor_map.emplace(id, processor).second)) return 1;
    cmd->set_last_error(0);
    on_task_cmd_status_changed(TaskList{cmd}, FILE_TRANS_TASK_RUNNING);
    processor->start();
    _last_dispatch_time = base::timer::steady_ms();
    return 0;
}

bool TaskManager::is_non_sync_task_full() {
    const int free = available_trans_channel_count();
    const int running = _cmd_queue_running.count(get_non_sync_cmd_task_type());
    if (running >= std::max(calculate_smart_max_task_count(), _max_task_count)) return true;
    if (_expect_task_count > 0) return running >= _expect_task_count;
    return free < 1;
}

bool TaskManager::is_sync_task_full_internal() {
    return _cmd_queue_running.count(get_sync_cmd_task_type()) > get_sync_task_max_count();
}

bool TaskManager::has_sync_task_running() { return _cmd_queue_running.count(get_sync_cmd_task_type()) > 0; }

bool TaskManager::has_non_sync_task_running() {
    return _cmd_queue_running.count(get_non_sync_cmd_task_type()) > 0;
}

BrowserCode TaskManager::get_sync_waiting_task_cmd(TaskCmdPtr& out) {
    return _cmd_queue_waiting.front(get_sync_cmd_task_type(), out) ? 0 : 1;
}

BrowserCode TaskManager::get_non_sync_waiting_task_cmd(TaskCmdPtr& out) {
    return _cmd_queue_waiting.front(get_non_sync_cmd_task_type(), out) ? 0 : 1;
}

BrowserCode TaskManager::set_concurrent_channel_count(int n) {
    if (!BASE_CHECK(n > 0)) return 7;
    _concurrent_channel_count = n;
    return 0;
}

BrowserCode TaskManager::set_total_speed(long long limit) {
    _total_speed_limit = limit;
    return on_total_speed_limit_set(limit);
}

long long TaskManager::get_total_speed_threadhold() {
    if (_total_speed_limit < 1) return _server_download_speed_limit > 0 ? _server_download_speed_limit : 0;
    if (_server_download_speed_limit < 1) return _total_speed_limit;
    return std::min(_total_speed_limit, _server_download_speed_limit);
}

int TaskManager::get_max_concurrent_channel_count() {
    int upper = get_max_channel_count();
    const long long limit = get_total_speed_threadhold();
    if (limit > 0) {
        const long long unit = 2 * get_low_per_speed_threshold();
        upper = unit > 0 ? static_cast<int>(limit / unit) : 1;
        if (upper < 1) upper = 1;
    }
    return upper;
}

BrowserCode TaskManager::rectify_concurrent_channel_count() {
    if (_concurrent_channel_count < get_min_channel_count()) _concurrent_channel_count = get_min_channel_count();
    const int upper = get_max_concurrent_channel_count();
    if (_concurrent_channel_count > upper) _concurrent_channel_count = upper;
    return 0;
}

int TaskManager::used_channel_count() {
    ListLock lock(_channel_mutex);
    int used = 0;
    for (const auto& entry : _cmd_id_to_trans_channel_map) used += static_cast<int>(entry.second.size());
    return used;
}

int TaskManager::available_trans_channel_count() {
    rectify_concurrent_channel_count();
    int missing = 0;
    for (const auto& entry : _cmd_id_to_processor_map) {
        ListLock lock(_channel_mutex);
        auto channels = _cmd_id_to_trans_channel_map.find(entry.first);
        if (channels == _cmd_id_to_trans_channel_map.end() || channels->second.empty()) ++missing;
    }
    return _concurrent_channel_count - missing - used_channel_count();
}

BrowserCode TaskManager::get_total_task_speed(int mask, int& rate, unsigned long& count) {
    ListLock lock(_list_mutex);
    count = 0;
    for (const TaskCmdPtr& task : _cmd_queue_running.items()) {
        if ((task->get_cmd_type() & mask) == 0) continue;
        rate += task->get_rate();
        ++count;
    }
    return 0;
}

BrowserCode TaskManager::has_big_file_task_running(int mask, long long size, bool started_only, bool& found) {
    ListLock lock(_list_mutex);
    for (const TaskCmdPtr& task : _cmd_queue_running.items()) {
        if ((task->get_cmd_type() & mask) == 0) continue;
        if (task->get_size() >= size && (!started_only || task->get_finish_size() >= 1)) {
            found = true;
            break;
        }
    }
    return 0;
}

}  // namespace filetransfer
