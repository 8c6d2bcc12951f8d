// The folder table as run control walks it: keys, status texts, choosing and dispatching.
#include <cstdio>

#include "base/util/ptree_json.h"
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/base/platform_api.h"
#include "merrowsdk/base/util.h"
#include "merrowsdk/merrowmanager/merrow_manager.h"

namespace merrow {

int MerrowManager::get_sync_dir_map_key(const std::string& server_path, std::int64_t owner_uk, std::string& key) {
    key = base::util::to_lower_utf8(server_path) + "|" + std::to_string(static_cast<long long>(owner_uk));
    return 0;
}

namespace {

boost::property_tree::ptree dir_status_tree(const MerrowManager::tagSyncDirItem& item) {
    boost::property_tree::ptree node;
    node.put("server_path", item.server_path);
    node.put("owner_uk", std::to_string(item.owner_uk));
    node.put("sync_status", std::to_string(item.sync_status));
    node.put("local_path", item.local_path);
    node.put("end_time", std::to_string(item.end_time));
    node.put("error_code", std::to_string(item.error_code));
    return node;
}

}  // namespace

int MerrowManager::convert_dir_status_ptree(const tagSyncDirItem& item, std::string& text) {
    boost::property_tree::ptree tasks;
    tasks.push_back(std::make_pair("", dir_status_tree(item)));
    boost::property_tree::ptree root;
    root.add_child("tasks", tasks);
    root.put("is_all", "false");
    text = base::util::convert_ptree_to_string(root);
    return text.empty() ? 1 : 0;
}

int MerrowManager::get_current_customs_dirs(boost::property_tree::ptree& list) {
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    for (const auto& entry : _sync_dirs) {
        list.push_back(std::make_pair("", dir_status_tree(entry.second)));
    }
    return 0;
}

int MerrowManager::get_scheduled_sync_dir(std::string& server_path, std::int64_t& owner_uk) {
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    _last_error = 0;
    const tagSyncDirItem* chosen = nullptr;
    // Folders not started in this run first; among them the oldest pending local change,
    // else the first in key order.
    for (const bool started_too : {false, true}) {
        for (const auto& entry : _sync_dirs) {
            const auto& item = entry.second;
            if (item.error_code == 1007007 || (!started_too && !item.head_revision.empty())) {
                continue;
            }
            if (!chosen || (item.local_change_time > 0 &&
                            (chosen->local_change_time <= 0 || chosen->local_change_time > item.local_change_time))) {
                chosen = &item;
            }
        }
        if (chosen) {
            break;
        }
    }
    if (!chosen) {
        return 2;
    }
    server_path = chosen->server_path;
    owner_uk = chosen->owner_uk;
    return 0;
}

int MerrowManager::dispatch_sync_dir() {
    internal_log(SDK_LOG_TRACE, "MerrowManager::dispatch_sync_dir");
    std::string server_path;
    std::int64_t owner_uk = 0;
    if (get_scheduled_sync_dir(server_path, owner_uk) != 0) {
        return 2;
    }
    const int result = dispatch_sync_dir_item(server_path, owner_uk);
    std::string key;
    get_sync_dir_map_key(server_path, owner_uk, key);
    std::string text;
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        const auto found = _sync_dirs.find(key);
        if (found != _sync_dirs.end()) {
            found->second.sync_status = result != 0 ? 3 : 1;
            convert_dir_status_ptree(found->second, text);
        }
    }
    sync_dir_status_callback callback;
    {
        std::lock_guard<std::mutex> lock(_callback_mutex);
        callback = _dir_status_callback;
    }
    if (callback && !text.empty()) {
        callback(text.c_str());
    }
    return result;
}

int MerrowManager::dispatch_sync_dir_item(const std::string& server_path, std::int64_t owner_uk) {
    internal_log(SDK_LOG_TRACE, "MerrowManager::dispatch_sync_dir_item [server_path=%s][owner_uk=%lld]",
                 server_path.c_str(), static_cast<long long>(owner_uk));
    std::string key;
    get_sync_dir_map_key(server_path, owner_uk, key);
    std::string local_path;
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        const auto found = _sync_dirs.find(key);
        if (found != _sync_dirs.end() && owner_uk > 0) {
            local_path = found->second.local_path;
        }
    }
    if (local_path.empty() || !base::platform::is_local_file_exists(local_path)) {
        {
            std::lock_guard<std::recursive_mutex> lock(_state_mutex);
            _last_error = -9;
        }
        set_sync_hronizied_state();
        add_sync_error_statistic(-9);
        tagSyncDirItem item;
        item.server_path = server_path;
        item.owner_uk = owner_uk;
        on_notify(2, 1, &item);
        return 0;
    }
    FolderStarter starter;
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        starter = _folder_starter;
    }
    if (!MERROW_CHECK(starter)) {
        return 5;
    }
    return starter(server_path, owner_uk);
}

int MerrowManager::set_sync_dir_head_revision(const std::string& server_path, std::int64_t owner_uk,
                                              const std::string& revision) {
    std::string key;
    get_sync_dir_map_key(server_path, owner_uk, key);
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    const auto found = _sync_dirs.find(key);
    if (found == _sync_dirs.end() || revision.empty()) {
        return 2;
    }
    found->second.head_revision = revision;
    found->second.local_change_time = 0;
    return 0;
}

std::string MerrowManager::get_stored_head_revision(const std::string& server_path, std::int64_t owner_uk) {
    std::string key;
    get_sync_dir_map_key(server_path, owner_uk, key);
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    const auto found = _stored_head_revisions.find(key);
    return found == _stored_head_revisions.end() ? std::string() : found->second;
}

void MerrowManager::set_folder_starter(FolderStarter starter) {
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    _folder_starter = std::move(starter);
}

void MerrowManager::set_sync_dir_items(SyncDirMap items) {
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    _sync_dirs = std::move(items);
}

MerrowManager::SyncDirMap MerrowManager::get_sync_dir_items() {
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    return _sync_dirs;
}

}  // namespace merrow
