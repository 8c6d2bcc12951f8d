#include "merrowsdk/merrowmanager/merrow_manager.h"

#include <algorithm>
#include <cctype>

#include <boost/make_shared.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/platform/platform_finder.h"
#include "base/util/ptree_json.h"
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/base/platform_api.h"
#include "merrowsdk/base/sync_sdk_code.h"
#include "merrowsdk/base/util.h"
#include "merrowsdk/merrowmanager/merrow/sync_dir_info.h"
#include "merrowsdk/utility/utility.h"

namespace merrow {

namespace {

constexpr base::NotifyEvent kEvents[] = {base::NOTIFY_MEMBER_SHIP_CHANGE, base::NOTIFY_PRIVILEGE_CARD_CHANGED,
                                         base::NOTIFY_SETTING_CHANGE, base::NOTIFY_WEB_INVOKE_ARRIVED};

}  // namespace

int MerrowManager::initialize() {
    const auto self = shared_from_this();
    for (const auto event : kEvents) {
        base::NotifyCenter::register_event(event, self);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        _state = MERROW_STATE_NOT_SYNCING;
        _last_error = 0;
        _last_full_scan = 0;
        _pending_folder = false;
        _conflict_count = 0;
    }
    _info_cleared.store(false);
    if (_regular_timer) {
        _regular_timer->cancel();
    }
    const auto worker = base::messageloop::message_loop_manager();
    if (!MERROW_CHECK(worker)) {
        return 6;
    }
    _regular_timer = boost::make_shared<base::AsyncTimer>(*worker->get_worker_ios());
    _diff_timer = boost::make_shared<base::AsyncTimer>(*worker->get_worker_ios());
    base::platform::remove_old_desktop_alias();
    base::platform::remove_old_side_bar();
    boost::recursive_mutex::scoped_lock lock(_mutex);
    make_overlay_icon();
    return 0;
}

void MerrowManager::uninitialize() {
    const auto self = shared_from_this();
    for (const auto event : kEvents) {
        base::NotifyCenter::unregister(event, self);
    }
    disable_overlay_icon_dir();
    clear_internal_state(false);
    if (_regular_timer) {
        _regular_timer->cancel();
    }
    if (_diff_timer) {
        _diff_timer->cancel();
    }
    _regular_timer.reset();
    _diff_timer.reset();
}

int MerrowManager::init_internal_state(const std::string& user_cache_dir) {
    if (user_cache_dir.empty()) {
        return 7;
    }
    bool used = false;
    if (utility::is_workspace_used(used) == 0 && used) {
        _in_use.store(true);
    }
    if (_in_use.load()) {
        update_overlay_icon_info();
        std::string root;
        util::load_sync_dir_info(root);
        _sync_root_path = root;
    }
    _login_time.store(base::util::get_current_seconds_stamp());
    return 0;
}

int MerrowManager::clear_internal_state(bool report) {
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        _last_full_scan = 0;
        _conflict_count = 0;
        _space_switch_pause = false;
    }
    _in_use.store(false);
    clear_sync_state(report);
    return 0;
}

int MerrowManager::set_callback(sync_state_change_callback state, sync_space_used_changed_callback space_used,
                                sync_count_change_callback count, sync_task_callback task_start,
                                sync_task_callback task_progress, sync_task_callback task_end,
                                sync_dir_disappear_callback dir_disappear, sync_dir_status_callback dir_status) {
    if (!state || !space_used || !count || !task_start || !task_progress || !task_end || !dir_disappear ||
        !dir_status) {
        return 7;
    }
    auto notify = boost::make_shared<SyncNotify>();
    notify->count_change = count;
    store_host_callbacks(state, space_used, dir_disappear, dir_status, notify, task_start, task_progress, task_end);
    return 0;
}

int MerrowManager::set_callback(sync_state_change_callback state, flow_info_changed_callback flow,
                                sync_space_used_changed_callback space_used, personal_sync_count_change_callback count,
                                sync_task_callback task_start, sync_task_callback task_progress,
                                sync_task_callback task_end, sync_dir_disappear_callback dir_disappear) {
    if (!state || !flow || !space_used || !count || !task_start || !task_progress || !task_end || !dir_disappear) {
        return 7;
    }
    auto notify = boost::make_shared<SyncNotify>();
    notify->personal_count_change = count;
    notify->flow_info_changed = flow;
    store_host_callbacks(state, space_used, dir_disappear, nullptr, notify, task_start, task_progress, task_end);
    return 0;
}

void MerrowManager::store_host_callbacks(sync_state_change_callback state, sync_space_used_changed_callback space_used,
                                         sync_dir_disappear_callback dir_disappear,
                                         sync_dir_status_callback dir_status, boost::shared_ptr<SyncNotify> notify,
                                         sync_task_callback task_start, sync_task_callback task_progress,
                                         sync_task_callback task_end) {
    notify->task_start = task_start;
    notify->task_progress = task_progress;
    notify->task_end = task_end;
    std::lock_guard<std::mutex> lock(_callback_mutex);
    _state_callback = state;
    _space_used_callback = space_used;
    _dir_disappear_callback = dir_disappear;
    _dir_status_callback = dir_status;
    _sync_notify = std::move(notify);
}

boost::shared_ptr<SyncNotify> MerrowManager::get_sync_notify() {
    std::lock_guard<std::mutex> lock(_callback_mutex);
    return _sync_notify;
}

int MerrowManager::on_notify(int type, std::int64_t value, const tagSyncDirItem* payload) {
    if (type == 2) {
        if (!payload) {
            return 7;
        }
        return notify_sync_dir_disappear(payload->server_path, payload->owner_uk, value == 1 ? 1 : 0);
    }
    if (type != 4) {
        return 0;
    }
    MerrowState state;
    int error;
    std::string detail;
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        state = _state;
        error = (state == MERROW_STATE_COMPLETE || state == MERROW_STATE_PAUSED) ? _last_error : 0;
        detail = base::util::convert_ptree_to_string(_error_detail);
    }
    sync_state_change_callback callback;
    {
        std::lock_guard<std::mutex> lock(_callback_mutex);
        callback = _state_callback;
    }
    if (!callback) {
        return 2;
    }
    callback(state, error, detail.c_str());
    return 0;
}

void MerrowManager::report_state() { on_notify(4, 0); }

bool MerrowManager::change_state(MerrowState state) {
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    if (_state == state) {
        return false;
    }
    _state = state;
    return true;
}

int MerrowManager::clear_merrow_info(bool report) {
    if (report && change_state(MERROW_STATE_NOT_SYNCING)) {
        report_state();
    }
    if (_info_cleared.exchange(true)) {
        return 2;
    }
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    _last_error = 0;
    _sync_dirs.clear();
    return 0;
}

int MerrowManager::member_ship_change(int vip_flag) {
    MerrowState state;
    get_sync_state(state);
    if (vip_flag == 2 && state == MERROW_STATE_COMPLETE) {
        instant_sync();
    }
    return 0;
}

int MerrowManager::privilege_card_changed(bool work_paid, bool, std::int64_t, std::int64_t) {
    MerrowState state;
    get_sync_state(state);
    if (work_paid && state == MERROW_STATE_COMPLETE) {
        instant_sync();
    }
    return 0;
}

int MerrowManager::setting_change(std::string section, std::string option, std::string value) {
    if (section != "OtherSetting") {
        return 0;
    }
    const bool side_bar = option == "ent_workspace_side_bar";
    if (!side_bar && option != "ent_workspace_desktop_alias") {
        return 0;
    }
    bool enable = false;
    if (get_val_from_str(value, enable) != 0) {
        return 2;
    }
    const std::string root = _sync_root_path;
    const bool done = side_bar ? base::platform::set_side_bar(root, enable)
                               : base::platform::set_desktop_alias(root, enable);
    return done ? 0 : 2;
}

int MerrowManager::get_val_from_str(const std::string& text, bool& value) {
    if (text.empty()) {
        return 1;
    }
    const std::string lower = base::util::to_lower_utf8(text);
    if (lower == "true" || lower == "false") {
        value = lower == "true";
        return 0;
    }
    std::int64_t number = 0;
    if (base::util::cast_string_value(lower, number) != 0) {
        internal_log(SDK_LOG_ERROR, "get_val_from_str item failed: %s", "not a number");
        return 1;
    }
    value = number != 0;
    return 0;
}

void MerrowManager::make_overlay_icon() {
    if (!_overlay_icon) {
        auto icon = boost::make_shared<IPCOverlayIcon>();
        icon->initialize("");
        _overlay_icon = icon;
    }
}

boost::shared_ptr<IPCOverlayIcon> MerrowManager::get_ipc_overlay_icon() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    return _overlay_icon;
}

int MerrowManager::set_local_menu_ipc_callback(IpcPostEventFunction post_event, IpcReadValueFunction read_value,
                                               IpcWriteValueFunction write_value) {
    if (!MERROW_CHECK(post_event != nullptr && read_value != nullptr && write_value != nullptr)) {
        return 7;
    }
    boost::recursive_mutex::scoped_lock lock(_mutex);
    make_overlay_icon();
    _overlay_icon->set_ipc_callback(post_event, read_value, write_value);
    return 0;
}

int MerrowManager::add_ignore_merge_file(const std::string& path) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _ignore_merge.insert(path);
    return 0;
}

int MerrowManager::remove_ignore_merge_file(const std::string& path) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _ignore_merge.erase(path);
    return 0;
}

bool MerrowManager::is_ignore_merge_file(const std::string& path) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    return _ignore_merge.count(path) != 0;
}

int MerrowManager::get_use_status(bool& in_use) {
    in_use = _in_use.load();
    return 0;
}

int MerrowManager::get_sync_state(MerrowState& state) {
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    state = _state;
    return 0;
}

int MerrowManager::get_last_sync_complete_errorcode(int& error) {
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    error = _last_error;
    return 0;
}

std::string MerrowManager::get_error_detail_text() {
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    return base::util::convert_ptree_to_string(_error_detail);
}

}  // namespace merrow
