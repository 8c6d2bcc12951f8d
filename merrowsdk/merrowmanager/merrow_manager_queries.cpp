// Status and task queries of the engine manager.
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/merrowmanager/merrow_manager.h"

namespace merrow {

std::int64_t MerrowManager::alloc_cookie() { return _next_cookie.fetch_add(1) + 1; }

int MerrowManager::get_sync_task_items(std::int64_t& cookie, MerrowTaskStatusType type,
                                       merrow_task_item_callback callback) {
    // Without a per-folder engine nothing could answer: say so instead of a silent 0.
    if (!callback || !has_current_engine()) {
        return 2;
    }
    cookie = alloc_cookie();
    {
        std::lock_guard<std::mutex> lock(_host_task_mutex);
        _host_task_requests.emplace(cookie, callback);
    }
    (void)type;
    return 0;
}

int MerrowManager::cb_sync_task_items_callback(int error, std::int64_t cookie, MerrowTaskStatusType type,
                                               const std::string& json) {
    merrow_task_item_callback callback = nullptr;
    {
        std::lock_guard<std::mutex> lock(_host_task_mutex);
        const auto found = _host_task_requests.find(cookie);
        if (found != _host_task_requests.end()) {
            callback = found->second;
            _host_task_requests.erase(found);
        }
    }
    if (callback) {
        callback(error, cookie, type, json.c_str());
    }
    return 0;
}

int MerrowManager::get_file_item_sync_status(const std::string& path, bool, std::int64_t& cookie,
                                             merrow_file_status_callback callback) {
    if (!MERROW_CHECK(callback) || !MERROW_CHECK(!path.empty())) {
        return 7;
    }
    cookie = alloc_cookie();
    // The status calculator comes with the status stores; until then no answer follows.
    return 2;
}

int MerrowManager::get_files_items_sync_status(const std::string& text, bool, std::int64_t& cookie,
                                               merrow_query_callback callback) {
    if (!MERROW_CHECK(callback) || !MERROW_CHECK(!text.empty())) {
        return 7;
    }
    cookie = alloc_cookie();
    return 2;
}

int MerrowManager::get_file_version(const std::string&, std::int64_t&, void*) { return 8; }

bool MerrowManager::has_current_engine() { return false; }

}  // namespace merrow
