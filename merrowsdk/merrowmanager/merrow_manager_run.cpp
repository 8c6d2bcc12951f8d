// Run control of the engine manager: pass start, pause, stop, timers and pass completion.
#include <cstdio>

#include <boost/make_shared.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/platform/platform_finder.h"
#include "base/platform/platform_open.h"
#include "merrowsdk/base/common_event.h"
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/base/platform_api.h"
#include "merrowsdk/base/util.h"
#include "merrowsdk/edition/edition.h"
#include "merrowsdk/merrowmanager/merrow/sync_util.h"
#include "merrowsdk/merrowmanager/merrow_manager.h"
#include "merrowsdk/utility/utility.h"
#include "merrowsdk/weburl/web_url_manager.h"

namespace merrow {

namespace {

constexpr int kConflictError = 31373;

// The personal edition keeps one pause flag, with no space id.
std::string paused_key(const std::string& cid) {
    return edition::kEnterprise ? "workspace_syn_paused_" + cid : std::string("workspace_syn_paused");
}

bool read_tree_flag(const boost::property_tree::ptree& tree, const char* key) {
    const auto value = tree.get_optional<std::string>(key);
    if (!value) {
        return false;
    }
    bool flag = false;
    return MerrowManager::get_val_from_str(*value, flag) == 0 && flag;
}

}  // namespace

int MerrowManager::pre_instant_sync() {
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    _rerun_budget = 1;
    _rerun_after_error = false;
    _sync_requested.store(false);
    return 0;
}

int MerrowManager::instant_sync() {
    if (!change_state(MERROW_STATE_SYNCING)) {
        return 2;
    }
    report_state();
    save_sync_paused_status(false);
    reset_specific_character_setting();
    // The folder list is refreshed by the custom-folder manager, whose answer dispatches the
    // folders; until it exists the folders of the table are dispatched from here.
    dispatch_sync_dir();
    return 0;
}

int MerrowManager::restart_sync() {
    if (!change_state(MERROW_STATE_SYNCING)) {
        return 2;
    }
    report_state();
    save_sync_paused_status(false);
    dispatch_sync_dir();
    return 0;
}

int MerrowManager::pause_sync() {
    if (!change_state(MERROW_STATE_PAUSED)) {
        return 2;
    }
    report_state();
    save_sync_paused_status(true);
    return 0;
}

int MerrowManager::enable_sync(bool enable) {
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        if (_sync_enabled == enable) {
            return 0;
        }
    }
    if (!enable) {
        kill_regular_sync_timer();
        if (!_sync_root_path.empty()) {
            if (change_state(MERROW_STATE_NOT_SYNCING)) {
                report_state();
            }
        } else {
            clear_merrow_info(true);
        }
    }
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    _sync_enabled = enable;
    return 0;
}

int MerrowManager::stop_sync() {
    enable_sync(false);
    clear_sync_dir_cache_info(get_sync_dir_items());
    clear_persist_sync_dir();
    clear_sync_state(true);
    base::util::set_personal_setting_value_by_key("GeneralSetting", "cloudbridge_manual_registed", 0);
    base::platform::set_desktop_alias("", false);
    base::raise_common_event(7, "");
    return 0;
}

int MerrowManager::set_sync_state(MerrowState state) {
    if (change_state(state)) {
        report_state();
    }
    return 0;
}

int MerrowManager::save_sync_paused_status(bool paused) {
    std::string cid;
    if (edition::kEnterprise && utility::get_cid(cid) != 0) {
        return 2;
    }
    const int result = base::util::set_personal_setting_value_by_key("GeneralSetting", paused_key(cid), paused ? 1 : 0);
    if (result != 0) {
        return result;
    }
    if (paused) {
        kill_regular_sync_timer();
    }
    return 0;
}

int MerrowManager::get_sync_paused_status(bool& paused) {
    std::string cid;
    if (edition::kEnterprise && utility::get_cid(cid) != 0) {
        return 2;
    }
    paused = false;
    return base::util::get_personal_setting_value_by_key("GeneralSetting", paused_key(cid), paused);
}

int MerrowManager::check_start_sync() {
    if (!_in_use.load()) {
        return 0;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        _sync_enabled = true;
    }
    bool paused = false;
    get_sync_paused_status(paused);
    if (paused) {
        pause_sync();
    } else {
        instant_sync();
    }
    return 0;
}

int MerrowManager::reset_specific_character_setting() {
    std::string cid;
    if (edition::kEnterprise && utility::get_cid(cid) != 0) {
        return 2;
    }
    const std::string key = std::string(edition::kEnterprise ? "ent_replace_specific_character_" : "replace_specific_character") + cid;
    std::int32_t stage = 0;
    if (base::util::get_personal_setting_value_by_key("SyncSetting", key, stage) != 0) {
        return 1;
    }
    if (stage == 2 || stage == 3) {
        base::util::set_personal_setting_value_by_key("SyncSetting", key, stage == 2 ? 3 : 0);
    }
    return 0;
}

int MerrowManager::set_regular_sync_timer() {
    std::int32_t seconds = 300;
    base::util::get_app_setting_value_by_key("system_limit", "ent_synchronize_interval", seconds);
    return set_instant_sync_timer(seconds);
}

int MerrowManager::set_instant_sync_timer(int seconds) {
    const auto timer = _regular_timer;
    if (!timer) {
        return 2;
    }
    boost::weak_ptr<MerrowManager> weak = shared_from_this();
    timer->start(seconds * 1000, false, [weak] {
        if (const auto self = weak.lock()) {
            self->on_regular_timer();
        }
    });
    return 0;
}

int MerrowManager::kill_regular_sync_timer() {
    const auto timer = _regular_timer;
    if (!timer) {
        return 2;
    }
    timer->cancel();
    return 0;
}

void MerrowManager::on_regular_timer() {
    const auto self = shared_from_this();
    base::messageloop::post_logic_task([self] { self->on_regular_timer_logic_thread(); });
}

void MerrowManager::on_regular_timer_logic_thread() {
    kill_regular_sync_timer();
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        if (_state != MERROW_STATE_COMPLETE) {
            return;
        }
        _rerun_budget = 1;
        _rerun_after_error = false;
        _sync_requested.store(false);
    }
    instant_sync();
}

void MerrowManager::on_diff_able_timer() {
    _diff_sync_allowed.store(true);
    MerrowState state;
    get_sync_state(state);
    if (state == MERROW_STATE_COMPLETE) {
        instant_sync();
    }
}

int MerrowManager::cb_workspace_sync_complete(const std::string& server_path, std::int64_t owner_uk,
                                              const std::string& /*start_revision*/,
                                              const std::string& end_revision, int error, bool has_more,
                                              bool reset_revision, const boost::property_tree::ptree& extra) {
    if (server_path.empty() || owner_uk < 1) {
        return 7;
    }
    const bool cloud_op_succeeded = read_tree_flag(extra, "has_cloud_file_op_succeed");
    const bool database_error_task = read_tree_flag(extra, "has_database_err_task");
    std::int32_t threshold = 5;
    base::util::get_app_setting_value_by_key("system_limit", "min_sync_conflict_count_reset_revision", threshold);
    bool reset_asked = false;
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        _last_error = error;
        if (error != 0) {
            _rerun_after_error = true;
        }
        if (const auto detail = extra.get_child_optional("err_msg")) {
            _error_detail = *detail;
        }
        _conflict_count = error == kConflictError ? _conflict_count + 1 : 0;
        reset_asked = threshold > 0 && _conflict_count > threshold;
    }
    add_sync_error_statistic(error);
    if (error == 1005001) {
        internal_log(SDK_LOG_ERROR, "sync complete faild with db err code:%d", error);
        reset_asked = true;
    } else if (error == 1000037 || error == 18000) {
        set_sync_hronizied_state();
        tagSyncDirItem item;
        item.server_path = server_path;
        item.owner_uk = owner_uk;
        on_notify(2, error == 1000037 ? 1 : 0, &item);
        return 0;
    }
    if (error == 1005000 || error == 1005001 || error == 1005005 || error == 1000014) {
        on_error_reset_local_data(server_path, owner_uk);
    }
    std::string key;
    get_sync_dir_map_key(server_path, owner_uk, key);
    bool run_again = false;
    std::string status_text;
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        if (error != 0 && (reset_revision || reset_asked)) {
            _conflict_count = 0;
            _stored_head_revisions[key].clear();
        } else if (error == 0) {
            _stored_head_revisions[key] = reset_asked ? std::string() : end_revision;
        }
        const auto found = _sync_dirs.find(key);
        if (found != _sync_dirs.end()) {
            auto& item = found->second;
            item.full_synced = error == 0;
            item.cloud_op_succeeded = cloud_op_succeeded;
            item.sync_status = error == 0 ? 2 : 3;
            item.end_time = base::util::get_current_seconds_stamp();
            item.error_code = error;
            convert_dir_status_ptree(item, status_text);
            run_again = error != 1000013 && (item.local_change_time > 0 || has_more);
        }
    }
    if (!status_text.empty()) {
        sync_dir_status_callback callback;
        {
            std::lock_guard<std::mutex> lock(_callback_mutex);
            callback = _dir_status_callback;
        }
        if (callback) {
            callback(status_text.c_str());
        }
    }
    if (run_again) {
        dispatch_sync_dir_item(server_path, owner_uk);
        return 0;
    }
    bool more_folders = false;
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        more_folders = !is_all_sync_dir_complete() && _last_error != 99999;
    }
    if (more_folders) {
        dispatch_sync_dir();
        return 0;
    }
    set_sync_hronizied_state();
    int last_error = 0;
    get_last_sync_complete_errorcode(last_error);
    if (database_error_task || last_error == 1005004) {
        reset_sync_data_base();
    }
    return 0;
}

bool MerrowManager::is_all_sync_dir_complete() {
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    for (const auto& entry : _sync_dirs) {
        const auto& item = entry.second;
        if (item.error_code != 1007007 && (item.head_revision.empty() || item.local_change_time > 0)) {
            return false;
        }
    }
    return true;
}

int MerrowManager::set_sync_hronizied_state() {
    if (change_state(MERROW_STATE_COMPLETE)) {
        report_state();
    }
    if (const auto link = get_ipc_overlay_icon()) {
        syncutil::update_overlay_icon_sync_file_status(link, "~", -1);
    }
    bool rerun = false;
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        for (auto& entry : _sync_dirs) {
            entry.second.head_revision.clear();
            entry.second.local_change_time = 0;
        }
        _unusual_confirmed = false;
        if (_rerun_budget > 0 && _rerun_after_error) {
            --_rerun_budget;
            _rerun_after_error = false;
            rerun = true;
        }
    }
    kill_regular_sync_timer();
    set_regular_sync_timer();
    if (rerun) {
        instant_sync();
    }
    if (_sync_requested.exchange(false)) {
        instant_sync();
    }
    return 0;
}

int MerrowManager::on_notify_unusual_sync(int error, const std::list<std::string>& paths) {
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        if (error != 1000038 || _unusual_confirmed) {
            return 0;
        }
        _last_error = 1000038;
    }
    pause_sync();
    std::lock_guard<std::recursive_mutex> lock(_state_mutex);
    _unusual_paths = paths;
    return 0;
}

int MerrowManager::confirm_unusual_sync_state(bool confirm, bool show) {
    if (confirm) {
        {
            std::lock_guard<std::recursive_mutex> lock(_state_mutex);
            _unusual_confirmed = true;
            if (_last_error == 1000038) {
                _last_error = 0;
            }
        }
        instant_sync();
    }
    if (show) {
        std::vector<std::string> paths;
        {
            std::lock_guard<std::recursive_mutex> lock(_state_mutex);
            paths.assign(_unusual_paths.begin(), _unusual_paths.end());
            _unusual_paths.clear();
        }
        if (!paths.empty()) {
            base::platform::show_in_local(paths);
        }
    }
    return 0;
}

int MerrowManager::add_sync_error_statistic(int error) {
    // A successful run is no error to report.
    if (error == 0 || error == 31027 || error == kConflictError || error == 31390) {
        return 0;
    }
    std::int64_t window = 3600000;
    std::int32_t threshold = 10;
    base::util::get_app_setting_value_by_key("system_limit", "reset_stat_sync_error_interval", window);
    base::util::get_app_setting_value_by_key("system_limit", "add_stat_sync_error_count", threshold);
    const std::int64_t now = base::platform::get_tick_count();
    std::int32_t count = 1;
    {
        std::lock_guard<std::recursive_mutex> lock(_state_mutex);
        auto found = _error_statistics.find(error);
        if (found == _error_statistics.end()) {
            _error_statistics[error] = {now, 1};
        } else if (now - found->second.first >= window) {
            found->second = {now, 1};
        } else {
            count = ++found->second.second;
        }
    }
    return count < threshold ? 0 : send_error_statistic(error);
}

int MerrowManager::send_error_statistic(int error) {
    const auto table = utility::get_web_url_manager();
    if (!MERROW_CHECK(table)) {
        return 2;
    }
    std::int64_t uk_number = 0;
    utility::get_uk(uk_number);
    const std::string uk = std::to_string(uk_number);
    std::string cid;
    utility::get_cid(cid);
    char type[64];
    std::snprintf(type, sizeof(type), "sync_complete_error_%d", error);
    // The personal edition names no space: no cid in the extension or the line.
    const std::string extension =
        edition::kEnterprise ? "{\"uk\":" + uk + ",\"cid\":" + cid + "}" : "{\"uk\":" + uk + "}";
    const std::string line = std::string(edition::kEnterprise ? "op=ent_file_sync_ws_page" : "op=file_sync_ws_page") +
                             "@#type=" + type + "@#uk=" + uk +
                             "@#bhv_page=file_sync_ws_page@#bhv_type=display@#bhv_value=" + type +
                             "@#bhv_source=@#bhv_from=@#bhv_ext=" + extension + "@#count=1" +
                             (edition::kEnterprise ? "@#cid=" + cid : std::string());
    sdk_kallun_log(SDK_LOG_INFO, "user_statistic::opstat", line, "");
    return 0;
}

bool MerrowManager::is_paid_user() const {
    return utility::get_membership_type() == 2 || utility::get_work_card_paid();
}

}  // namespace merrow
