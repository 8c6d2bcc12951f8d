// Sync folders and the root going away, error resets and the clearing of stores.
#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/platform/platform_finder.h"
#include "base/util/digest.h"
#include "base/util/ptree_json.h"
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/base/util.h"
#include "merrowsdk/edition/edition.h"
#include "merrowsdk/logiccenter/sync_logic_center.h"
#include "merrowsdk/merrowmanager/merrow/sync_dir_info.h"
#include "merrowsdk/merrowmanager/merrow/sync_util.h"
#include "merrowsdk/merrowmanager/merrow_manager.h"
#include "merrowsdk/setting/personal_setting_manager.h"
#include "merrowsdk/utility/utility.h"

namespace merrow {

namespace {

namespace fs = boost::filesystem;
using boost::property_tree::ptree;

constexpr std::int64_t kRebuildGuardSeconds = 86400;

std::string personal_text(const std::string& section, const std::string& key) {
    std::string value;
    if (const auto settings = utility::get_personal_setting_manager()) {
        settings->get_string(section, key, value);
    }
    return value;
}

void store_personal_text(const std::string& section, const std::string& key, const std::string& value) {
    if (const auto settings = utility::get_personal_setting_manager()) {
        settings->set_string(section, key, value);
        settings->commit_to_file();
    }
}

std::string user_store_folder() {
    const auto center = SyncLogicCenter::holder().get();
    return center ? center->user_cache_dir() : std::string();
}

}  // namespace

std::string MerrowManager::get_sync_dir_key_info(const std::string& server_path, std::int64_t owner_uk) {
    std::string cid;
    if (server_path.empty() || owner_uk < 1 || utility::get_cid(cid) != 0) {
        return std::string();
    }
    return base::util::md5(base::util::to_lower_utf8(server_path) + "|" +
                           std::to_string(static_cast<long long>(owner_uk)) + "|" + cid);
}

int MerrowManager::delete_sync_dir_cache_info(const std::string& server_path, std::int64_t owner_uk) {
    if (server_path.empty()) {
        return 2;
    }
    std::string map_key;
    get_sync_dir_map_key(server_path, owner_uk, map_key);
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        _stored_head_revisions[map_key].clear();
    }
    const std::string key = get_sync_dir_key_info(server_path, owner_uk);
    const fs::path folder = user_store_folder();
    if (key.size() != 32 || folder.empty()) {
        return 2;
    }
    // The names are made here from a digest, and only files directly in the engine's store
    // folder go: nothing a server path says can reach another place.
    for (const char* kind : {"F", "R", "S", "M"}) {
        for (const char* tail : {".db", ".db-wal", ".db-shm"}) {
            const fs::path store = folder / (kind + key + tail);
            boost::system::error_code error;
            if (store.parent_path() == folder && fs::is_regular_file(fs::symlink_status(store, error))) {
                fs::remove(store, error);
                if (error) {
                    internal_log(SDK_LOG_ERROR, "remove %s_cache exception[%s]", kind, error.message().c_str());
                }
            }
        }
    }
    return 0;
}

int MerrowManager::notify_sync_dir_disappear(const std::string& server_path, std::int64_t owner_uk, int flag) {
    sync_dir_disappear_callback callback;
    {
        std::lock_guard<std::mutex> lock(_callback_mutex);
        callback = _dir_disappear_callback;
    }
    if (!callback) {
        return 2;
    }
    if (flag != 1) {
        // The server no longer offers the folder: the next folder list drops it.
        return 0;
    }
    if (!server_path.empty()) {
        // One folder is gone: the server is asked to drop it from the sync list by the
        // custom-folder requests, which come with the engine's server requests.
        (void)owner_uk;
        return 0;
    }
    std::string root;
    if (util::load_sync_dir_info(root) != 0) {
        return 2;
    }
    clear_persist_sync_dir();
    internal_log(SDK_LOG_ERROR, "MerrowManager::notify_sync_dir_disappear [local_sync_rootpath=%s]", root.c_str());
    callback("", 0, root.c_str(), true);
    return 0;
}

int MerrowManager::on_error_reset_local_data(const std::string& server_path, std::int64_t owner_uk) {
    std::string map_key;
    get_sync_dir_map_key(server_path, owner_uk, map_key);
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        _stored_head_revisions[map_key].clear();
    }
    const std::string digest = base::util::md5(map_key);
    ptree counts;
    const std::string stored = personal_text("SyncSetting", "ent_reset_error_info");
    if (!stored.empty() && !base::util::read_json_bounded(stored, counts)) {
        counts.clear();
    }
    const ptree::path_type path(digest + '\0' + "count", '\0');
    const int count = counts.get<int>(path, 0);
    if (count < 2) {
        ptree entry;
        entry.put("count", count + 1);
        counts.erase(digest);
        counts.add_child(ptree::path_type(digest, '\0'), entry);
    } else {
        counts.erase(digest);
        delete_sync_dir_cache_info(server_path, owner_uk);
    }
    store_personal_text("SyncSetting", "ent_reset_error_info", base::util::convert_ptree_to_string(counts));
    return 0;
}

int MerrowManager::reset_sync_data_base() {
    std::int64_t last = 0;
    base::util::cast_string_value(personal_text("GeneralSetting", "workspace_reset_database"), last);
    const std::int64_t now = base::util::get_current_seconds_stamp();
    // At most one rebuild a day.
    if (now - last < kRebuildGuardSeconds) {
        sdk_kallun_log(SDK_LOG_INFO, "user_statistic::opstat", "op=file_sync_ws_page@#type=rebuild_sync_frequent@#count=$1",
                       "");
        return 0;
    }
    store_personal_text("GeneralSetting", "workspace_reset_database", std::to_string(now));
    enable_sync(false);
    clear_sync_dir_cache_info(get_sync_dir_items());
    clear_merrow_info(true);
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        _sync_enabled = true;
    }
    instant_sync();
    sdk_kallun_log(SDK_LOG_INFO, "user_statistic::opstat", "op=file_sync_ws_page@#type=rebuild_sync_data@#count=$1", "");
    return 0;
}

int MerrowManager::clear_sync_dir_cache_info(const SyncDirMap& folders) {
    for (const auto& entry : folders) {
        if (entry.second.local_path.empty()) {
            return 2;
        }
        delete_sync_dir_cache_info(entry.second.server_path, entry.second.owner_uk);
    }
    return 0;
}

int MerrowManager::clear_persist_sync_dir() {
    std::string root;
    if (util::load_sync_dir_info(root) != 0) {
        return 2;
    }
    base::platform::set_side_bar(root, false);
    base::platform::set_desktop_alias(root, false);
    util::persist_sync_dir_info("");
    _sync_root_path.clear();
    if (clear_sync_dir_cache_info(get_sync_dir_items()) != 0) {
        return 2;
    }
    set_sync_dir_items(SyncDirMap());
    return 0;
}

int MerrowManager::clear_sync_state(bool report) {
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        _sync_enabled = false;
        _space_switch_pause = false;
    }
    _sync_root_path.clear();
    syncutil::update_overlay_icon_sync_root_dir(get_ipc_overlay_icon(), "");
    syncutil::update_overlay_icon_sync_user_dir(get_ipc_overlay_icon(), "");
    syncutil::update_overlay_icon_info(get_ipc_overlay_icon(), edition::kSyncDirListKey, "");
    syncutil::update_overlay_icon_sync_user_login(get_ipc_overlay_icon(), 0);
    syncutil::update_overlay_icon_sync_ent_sync(get_ipc_overlay_icon(), 1);
    syncutil::update_overlay_icon_sync_state(get_ipc_overlay_icon(), 0);
    clear_merrow_info(report);
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    _error_statistics.clear();
    return 0;
}

}  // namespace merrow
