// Queries, commands, history and limits of the upload library.
#include <algorithm>

#include "standins/tcusdk/tcu_library.h"

namespace tcusdk {
namespace {

using Lock = std::unique_lock<std::mutex>;

bool paused_or_failed(TCUSDKTaskStatus s) { return s == TCU_TASK_PAUSED || s == TCU_TASK_FAILED; }
bool active(TCUSDKTaskStatus s) { return s == TCU_TASK_RUNNING || s == TCU_TASK_WAITING; }

}  // namespace

TCUErrno Library::query(std::uint32_t parent, std::int32_t kind, std::vector<TCUSDKTaskItem>& items) {
    Lock lock(_mutex);
    if (!_initialized) return TCU_NOT_INITIALIZED;
    for (const TaskRow& row : _store->children(parent, kind)) {
        TCUSDKTaskItem item = row.item;
        items.push_back(item);
    }
    return TCU_OK;
}

TCUErrno Library::count(std::uint32_t parent, std::int32_t& waiting, std::int32_t& running, std::int32_t& paused,
                        std::int32_t& failed) {
    Lock lock(_mutex);
    if (!_initialized) return TCU_NOT_INITIALIZED;
    waiting = running = paused = failed = 0;
    for (const TaskRow& row : _store->children(parent)) {
        switch (row.item.status) {
            case TCU_TASK_WAITING: ++waiting; break;
            case TCU_TASK_RUNNING: ++running; break;
            case TCU_TASK_PAUSED: ++paused; break;
            case TCU_TASK_FAILED: ++failed; break;
            default: break;
        }
    }
    return TCU_OK;
}

void Library::cancel(std::uint32_t id) {
    auto running = _running.find(id);
    if (running != _running.end()) running->second->cancelled = true;
    for (const TaskRow& child : _store->children(id)) cancel(child.item.id);
}

TCUErrno Library::start_tasks(const std::vector<std::uint32_t>& ids, std::int32_t kind) {
    {
        Lock lock(_mutex);
        if (!_initialized) return TCU_NOT_INITIALIZED;
        std::vector<TaskRow> rows;
        if (ids.empty()) {
            rows = _store->all();
        } else {
            for (std::uint32_t id : ids) {
                TaskRow row;
                if (!_store->find(id, row)) return TCU_NOT_FOUND;
                rows.push_back(row);
                for (const TaskRow& child : _store->children(id)) rows.push_back(child);
            }
        }
        for (TaskRow& row : rows) {
            if (kind > 0 && (row.item.cmd_type & kind) == 0) continue;
            if (!paused_or_failed(row.item.status)) continue;
            row.item.status = TCU_TASK_WAITING;
            row.item.error = 0;
            _store->update(row);
        }
    }
    _wake.notify_all();
    report_change(4);
    return TCU_OK;
}

TCUErrno Library::pause_tasks(const std::vector<std::uint32_t>& ids) {
    {
        Lock lock(_mutex);
        if (!_initialized) return TCU_NOT_INITIALIZED;
        std::vector<TaskRow> rows;
        if (ids.empty()) {
            rows = _store->all();
        } else {
            for (std::uint32_t id : ids) {
                TaskRow row;
                if (!_store->find(id, row)) return TCU_NOT_FOUND;
                rows.push_back(row);
                for (const TaskRow& child : _store->children(id)) rows.push_back(child);
            }
        }
        for (TaskRow& row : rows) {
            if (!active(row.item.status)) continue;
            cancel(row.item.id);
            row.item.status = TCU_TASK_PAUSED;
            _store->update(row);
        }
    }
    report_change(4);
    return TCU_OK;
}

TCUErrno Library::delete_tasks(const std::vector<std::uint32_t>& ids) {
    {
        Lock lock(_mutex);
        if (!_initialized) return TCU_NOT_INITIALIZED;
        std::vector<std::uint32_t> targets = ids;
        if (targets.empty()) {
            for (const TaskRow& row : _store->children(0)) targets.push_back(row.item.id);
        }
        for (std::uint32_t id : targets) {
            TaskRow row;
            if (!_store->find(id, row)) return TCU_NOT_FOUND;
        }
        for (std::uint32_t id : targets) {
            cancel(id);
            _store->remove(id);
        }
    }
    report_change(2);
    return TCU_OK;
}

TCUErrno Library::top(std::uint32_t id) {
    {
        Lock lock(_mutex);
        if (!_initialized) return TCU_NOT_INITIALIZED;
        TaskRow row;
        if (!_store->find(id, row)) return TCU_NOT_FOUND;
        if (row.parent != 0 && !_store->find(row.parent, row)) return TCU_NOT_FOUND;
        row.item.priority = _store->max_priority() + 1;
        _store->update(row);
    }
    _wake.notify_all();
    report_change(4);
    return TCU_OK;
}

TCUErrno Library::history(const std::string& root, std::int32_t kind, std::int64_t end_time, std::int32_t count,
                          std::int64_t& request_id, TCUHistoryFn callback) {
    if (callback == nullptr) return TCU_INVALID_PARAM;
    Lock lock(_mutex);
    if (!_initialized) return TCU_NOT_INITIALIZED;
    int total = 0;
    std::vector<TCUSDKHistoryItem> items = _store->history(root, kind, end_time, count, total);
    const std::int64_t id = ++_request_ids;
    request_id = id;
    _callbacks.post([callback, id, items = std::move(items), total] { callback(0, id, items, total); });
    return TCU_OK;
}

TCUErrno Library::search(const std::string& key, std::int32_t start, std::int32_t count, TCUHistoryFn callback,
                         std::int64_t& request_id) {
    if (callback == nullptr || start < 0) return TCU_INVALID_PARAM;
    Lock lock(_mutex);
    if (!_initialized) return TCU_NOT_INITIALIZED;
    int total = 0;
    std::vector<TCUSDKHistoryItem> items = _store->search(key, start, count, total);
    const std::int64_t id = ++_request_ids;
    request_id = id;
    _callbacks.post([callback, id, items = std::move(items), total] { callback(0, id, items, total); });
    return TCU_OK;
}

TCUErrno Library::delete_history(const std::vector<std::string>& ids) {
    Lock lock(_mutex);
    if (!_initialized) return TCU_NOT_INITIALIZED;
    _store->delete_history(ids);
    return TCU_OK;
}

TCUErrno Library::delete_history_kind(std::int32_t kind) {
    Lock lock(_mutex);
    if (!_initialized) return TCU_NOT_INITIALIZED;
    _store->delete_history_kind(kind);
    return TCU_OK;
}

TCUErrno Library::add_old(const std::vector<TCUSDKTaskItem>& items) {
    std::vector<TCUSDKTaskItem> taken;
    {
        Lock lock(_mutex);
        if (!_initialized) return TCU_NOT_INITIALIZED;
        for (const TCUSDKTaskItem& item : items) {
            if (item.local_path.empty() || item.server_path.empty() || item.server_path[0] != '/') continue;
            TaskRow row;
            row.item = item;
            row.item.id = 0;
            if (row.item.status == TCU_TASK_RUNNING || row.item.status == TCU_TASK_WAITING) {
                row.item.status = TCU_TASK_WAITING;
            } else if (row.item.status != TCU_TASK_PAUSED) {
                row.item.status = TCU_TASK_FAILED;
            }
            if (row.item.name.empty()) row.item.name = row.item.server_path.substr(row.item.server_path.rfind('/') + 1);
            row.folder = row.item.server_path.substr(0, row.item.server_path.rfind('/') + 1);
            if (row.item.trans_id.empty()) row.item.trans_id = next_trans_id();
            row.item.id = _store->insert(row);
            if (row.item.id == 0) return TCU_NO_RESOURCE;
            taken.push_back(row.item);
        }
    }
    _wake.notify_all();
    if (!taken.empty()) {
        report(&TCUSDKInitParam::task_cmd_generated_fn, taken);
        report_change(1);
    }
    return TCU_OK;
}

TCUErrno Library::set_quota(std::int64_t total, std::int64_t used) {
    if (total < 0 || used < 0) return TCU_INVALID_PARAM;
    Lock lock(_mutex);
    _quota_total = total;
    _quota_used = used;
    return TCU_OK;
}

TCUErrno Library::set_max_task_count(std::int32_t count) {
    if (count < 1) return TCU_INVALID_PARAM;
    {
        Lock lock(_mutex);
        _max_tasks = std::min(count, 8);
    }
    _wake.notify_all();
    return TCU_OK;
}

TCUErrno Library::set_expect_task_count(std::int32_t count) {
    if (count < 0) return TCU_INVALID_PARAM;
    Lock lock(_mutex);
    _expect_tasks = count;
    return TCU_OK;
}

TCUErrno Library::set_speed_limit(std::int64_t limit) {
    if (limit < 0) return TCU_INVALID_PARAM;
    _limiter.set(limit);
    return TCU_OK;
}

TCUErrno Library::set_proxy(const Proxy& proxy) {
    if (proxy.type < 0 || proxy.type > 3 || proxy.port < 0 || proxy.port > 65535) return TCU_INVALID_PARAM;
    Lock lock(_mutex);
    _proxy = proxy;
    return TCU_OK;
}

TCUErrno Library::is_sync_full(bool& full) {
    Lock lock(_mutex);
    if (!_initialized) return TCU_NOT_INITIALIZED;
    full = _store->count_kind(kSyncKind) >= _expect_tasks;
    return TCU_OK;
}

TCUErrno Library::set_token(const TCUSDKTokenInfo& token) {
    Lock lock(_mutex);
    _param.max_file_size = token.max_file_size;
    _param.max_file_count = token.max_file_count;
    _param.max_channel_count = token.max_channel_count;
    _param.min_channel_count = token.min_channel_count;
    _session.channels = std::clamp(token.max_channel_count, 1, 16);
    return TCU_OK;
}

}  // namespace tcusdk
