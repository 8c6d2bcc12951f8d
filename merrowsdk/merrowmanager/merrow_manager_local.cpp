// Local change batches and the service's web commands.
#include <set>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/util/ptree_json.h"
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/base/platform_api.h"
#include "merrowsdk/base/util.h"
#include "merrowsdk/merrowmanager/merrow/sync_util.h"
#include "merrowsdk/merrowmanager/merrow_manager.h"
#include "merrowsdk/utility/utility.h"
#include "merrowsdk/weburl/web_url_manager.h"

namespace merrow {

namespace {

using boost::property_tree::ptree;

bool is_existing_directory(const std::string& path) {
    boost::system::error_code error;
    return boost::filesystem::is_directory(path, error);
}

bool exists(const std::string& path) {
    boost::system::error_code error;
    return boost::filesystem::exists(boost::filesystem::symlink_status(path, error));
}

// The folder holds the path: the path is the folder or lies below it at a separator.
bool folder_holds(const std::string& folder, const std::string& path) {
    const std::string lower_folder = base::util::to_lower_utf8(folder);
    const std::string lower_path = base::util::to_lower_utf8(path);
    return lower_path == lower_folder || (lower_path.size() > lower_folder.size() &&
                                          lower_path.compare(0, lower_folder.size(), lower_folder) == 0 &&
                                          (lower_folder.back() == '/' || lower_path[lower_folder.size()] == '/'));
}

}  // namespace

int MerrowManager::post_sync_dir_disappear_msg(bool flag, const std::string& server_path, std::int64_t owner_uk) {
    tagSyncDirItem item;
    item.server_path = server_path;
    item.owner_uk = owner_uk;
    item.local_path = _sync_root_path;
    const auto self = shared_from_this();
    base::messageloop::post_worker_task([self, flag, item] { self->on_notify(2, flag ? 1 : 0, &item); });
    return 0;
}

int MerrowManager::cb_local_file_change(ptree batch) {
    MerrowState state;
    get_sync_state(state);
    const SyncDirMap folders = get_sync_dir_items();
    if (state == MERROW_STATE_NOT_SYNCING || folders.empty()) {
        return 2;
    }
    const auto items = batch.get_child_optional("file_items");
    if (!MERROW_CHECK(items)) {
        return 2;
    }
    bool touched = false;
    for (const auto& entry : *items) {
        std::string path;
        int action = 0;
        try {
            path = entry.second.get<std::string>("local_path");
            entry.second.get<std::string>("is_dir");
            action = entry.second.get<int>("action");
        } catch (const std::exception& error) {
            internal_log(SDK_LOG_ERROR, "get file_items failed: %s", error.what());
            continue;
        }
        if (path.empty()) {
            continue;
        }
        // The root is gone only when it is really absent: a removal notice for a root that
        // still exists is a change inside it.
        if (action == 2 && path == _sync_root_path && !exists(path)) {
            post_sync_dir_disappear_msg(true, "", 0);
            return 0;
        }
        if (action == 2) {
            for (const auto& folder : folders) {
                const auto& item = folder.second;
                // A folder that is still there has not gone, whatever the notice says.
                if ((item.local_path == path || item.local_path.rfind(path + "/", 0) == 0) &&
                    !exists(item.local_path)) {
                    post_sync_dir_disappear_msg(true, item.server_path, item.owner_uk);
                    touched = false;
                    if (item.local_path == path) {
                        break;
                    }
                }
            }
            syncutil::update_overlay_icon_sync_file_status(get_ipc_overlay_icon(), path, 1);
        } else if (action == 3 && is_existing_directory(path)) {
            continue;
        }
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        for (auto& folder : _sync_dirs) {
            if (folder_holds(folder.second.local_path, path)) {
                if (folder.second.local_change_time < 1) {
                    folder.second.local_change_time = base::util::get_current_seconds_stamp();
                }
                touched = true;
                break;
            }
        }
    }
    get_sync_state(state);
    if (touched && state == MERROW_STATE_COMPLETE) {
        kill_regular_sync_timer();
        instant_sync();
    }
    return 0;
}

int MerrowManager::web_invoke_arrived(const std::string& text) {
    ptree command;
    if (!base::util::read_json_bounded(text, command)) {
        internal_log(SDK_LOG_ERROR, "web_invoke_arrived item failed: %s", "not JSON");
        return 1;
    }
    const auto table = utility::get_web_url_manager();
    const auto cid = command.get_optional<std::string>("cid");
    if (!cid || !MERROW_CHECK(table) || *cid != table->get_cid()) {
        return 2;
    }
    const std::string action = boost::algorithm::to_lower_copy(command.get<std::string>("action", ""));
    const std::string flag = boost::algorithm::to_lower_copy(command.get<std::string>("flag", ""));
    if (action.empty() || flag.empty()) {
        return 2;
    }
    if (flag != "notice") {
        return 0;
    }
    if (action == "workspacefilediff" || action == "tob_sync") {
        internal_log(SDK_LOG_INFO, "MerrowManager::web_invoke_arrived sync [msg=%s]", text.c_str());
        MerrowState state;
        get_sync_state(state);
        if (!_diff_sync_allowed.load() || state != MERROW_STATE_COMPLETE) {
            _sync_requested.store(true);
            return 0;
        }
        std::int32_t delay = 1;
        base::util::get_app_setting_value_by_key("system_limit", "synchronize_by_diff_delay", delay);
        if (delay < 1) {
            instant_sync();
        } else {
            kill_regular_sync_timer();
            set_instant_sync_timer(delay);
        }
        _diff_sync_allowed.store(false);
        if (const auto timer = _diff_timer) {
            boost::weak_ptr<MerrowManager> weak = shared_from_this();
            timer->cancel();
            timer->start(10000, false, [weak] {
                if (const auto self = weak.lock()) {
                    self->on_diff_able_timer();
                }
            });
        }
        return 0;
    }
    if (action == "ent_wsfinger_check") {
        internal_log(SDK_LOG_INFO, "MerrowManager::web_invoke_arrived ent_wsfinger_check [msg=%s]", text.c_str());
        if (!command.get_child_optional("root_path")) {
            return 2;
        }
        // The check cannot start without the data check: only then is it counted as failed.
        sdk_kallun_log(SDK_LOG_INFO, "user_statistic::opstat", "op=ent_file_sync_ws_page@#type=finger_check_failed@#count=$1",
                       "");
        MERROW_ASSERT_FAIL();
        return 5;
    }
    return 0;
}

}  // namespace merrow
