// The flat exports both editions share. Each is thin: check the arguments, find the
// component, call it, pass its code back. The edition's own exports live in
// merrowsdk/edition/<edition>_exports.cpp.
#include "merrowsdk/sync_sdk_export.h"

#include <atomic>
#include <cstring>

#include "base/http/http_engine.h"
#include "merrowsdk/base/exit_manager.h"
#include "merrowsdk/base/sync_sdk_entry.h"
#include "merrowsdk/edition/edition.h"
#include "merrowsdk/filelist/file_list_manager.h"
#include "merrowsdk/filetransfer/file_trans_manager.h"
#include "merrowsdk/logiccenter/sync_logic_center.h"
#include "merrowsdk/merrowmanager/merrow_manager.h"
#include "merrowsdk/setting/app_setting_manager.h"
#include "merrowsdk/setting/personal_setting_manager.h"
#include "merrowsdk/utility/utility.h"

namespace {

std::atomic<merrow_log_callback> g_host_log{nullptr};
std::atomic<merrow_statistic_callback> g_host_statistic{nullptr};

// The log manager hands plain texts; the host's table takes string objects.
void to_host_log(int level, const char* line) {
    if (const auto callback = g_host_log.load()) {
        std::string text(line ? line : "");
        callback(static_cast<SyncSDKLogClass>(level), text);
    }
}

void to_host_statistic(int level, const char* category, const char* text, const char* extra) {
    if (const auto callback = g_host_statistic.load()) {
        std::string operation(category ? category : "");
        std::string body(text ? text : "");
        std::string extension(extra ? extra : "");
        callback(static_cast<SyncSDKLogClass>(level), operation, body, extension);
    }
}

}  // namespace

namespace merrow {
namespace exports {

boost::shared_ptr<SyncLogicCenter> started_center() {
    return SyncLogicCenter::holder().get();
}

boost::shared_ptr<MerrowManager> manager() {
    auto found = utility::get_merrow_manager();
    MERROW_CHECK(found);
    return found;
}

int hand_out_text(const std::string& text, char** buffer, int* length) {
    if (text.empty()) {
        if (length) {
            *length = 0;
        }
        return 0;
    }
    if (!MERROW_CHECK(buffer && length)) {
        return 7;
    }
    char* copy = new char[text.size() + 1];
    std::memset(copy, 0, text.size() + 1);
    std::memcpy(copy, text.data(), text.size());
    *buffer = copy;
    *length = static_cast<int>(text.size());
    return 0;
}

}  // namespace exports
}  // namespace merrow

using merrow::exports::manager;
using merrow::exports::started_center;

extern "C" {

MERROW_EXPORT const char* merrow_get_version() { return merrow::edition::kVersion; }

MERROW_EXPORT int merrow_init(merrow_log_callback log, merrow_statistic_callback statistic,
                              merrow_common_event_callback event, const char* text) {
    g_host_log.store(log);
    g_host_statistic.store(statistic);
    const int result = sync_sdk_init_internal(log ? &to_host_log : nullptr, statistic ? &to_host_statistic : nullptr,
                                              event, text ? text : "");
    if (!MERROW_CHECK(result == 0)) {
        return 5;
    }
    if (merrow::edition::kEnterprise) {
        internal_log(SDK_LOG_ERROR, "merrow_init ent sync version = %s", merrow::edition::kVersion);
    }
    return 0;
}

MERROW_EXPORT int merrow_uninit() {
    base::ExitManager::get_instance()->exit();
    g_host_log.store(nullptr);
    g_host_statistic.store(nullptr);
    return 0;
}

MERROW_EXPORT int merrow_set_common_param(const char* text) {
    const auto center = started_center();
    return center ? center->set_common_param(text ? text : "") : 5;
}

MERROW_EXPORT int merrow_user_login(const char* text) {
    const auto center = started_center();
    return center ? center->init_internal_state(text ? text : "") : 5;
}

MERROW_EXPORT int merrow_user_logout() {
    const auto center = started_center();
    return center ? center->clear_internal_state() : 5;
}

MERROW_EXPORT int merrow_notify_event(ClientEvent event, std::string text) {
    const auto center = started_center();
    return center ? center->notify_event(event, text) : 5;
}

MERROW_EXPORT int merrow_set_setting_callback(setting::GetSettingFunction get, setting::SetSettingFunction set,
                                              setting::CommitSettingFunction commit) {
    if (!MERROW_CHECK(get && set && commit)) {
        return 7;
    }
    const auto app = utility::get_app_setting_manager();
    const auto personal = utility::get_personal_setting_manager();
    if (!MERROW_CHECK(app && personal)) {
        return 5;
    }
    int result = app->set_setting_function(get, set, commit);
    if (!MERROW_CHECK(result == 0)) {
        return result;
    }
    result = personal->set_setting_function(get, set, commit);
    MERROW_CHECK(result == 0);
    return result;
}

MERROW_EXPORT int merrow_set_sync_file_control_callback(merrow::FileControlFunction control,
                                                        merrow::RefreshFileListFunction refresh,
                                                        merrow::CurrentFileListPathFunction current_path,
                                                        merrow::FileListFunction file_list,
                                                        merrow::ThumbnailFunction thumbnail,
                                                        merrow::FolderListFunction folder_list) {
    if (!MERROW_CHECK(control)) {
        return 7;
    }
    const auto list = utility::get_file_list_manager();
    if (!MERROW_CHECK(list)) {
        return 5;
    }
    return list->set_file_control_function(control, refresh, current_path, file_list, thumbnail, folder_list);
}

MERROW_EXPORT int merrow_set_sync_file_transfer_callback(merrow::AddTransferTasksFunction add,
                                                         merrow::PauseTransferTaskFunction pause,
                                                         merrow::DeleteTransferTaskFunction remove,
                                                         merrow::IsTransferQueueFullFunction full,
                                                         merrow::UploadCheckFileFunction check) {
    if (!MERROW_CHECK(add && pause && remove && full && check)) {
        return 7;
    }
    const auto trans = utility::get_file_trans_manager();
    if (!MERROW_CHECK(trans)) {
        return 5;
    }
    return trans->set_file_transfer_function(add, pause, remove, full, check);
}

MERROW_EXPORT int merrow_set_local_menu_ipc_callback(merrow::IpcPostEventFunction post_event,
                                                     merrow::IpcReadValueFunction read_value,
                                                     merrow::IpcWriteValueFunction write_value) {
    const auto found = manager();
    return found ? found->set_local_menu_ipc_callback(post_event, read_value, write_value) : 5;
}

// The placeholder-file manager is not built on this platform, so it is always missing here.
MERROW_EXPORT int merrow_set_cloud_mirror_progress_callback(cloud_mirror_progress_callback) { return 2; }

MERROW_EXPORT int merrow_clear_all_cloud_mirror_task() { return 2; }

MERROW_EXPORT int merrow_download_cloud_file(const char*, bool) {
    MERROW_CHECK(utility::get_cloud_manager());
    return 5;
}

MERROW_EXPORT int merrow_file_control_end(long long cookie, int error, const char* text) {
    const auto list = utility::get_file_list_manager();
    if (!MERROW_CHECK(list)) {
        return 5;
    }
    return list->notify_sync_file_control_end(cookie, error, text);
}

MERROW_EXPORT int merrow_file_transfer_start(bool download, const char* text) {
    if (!MERROW_CHECK(text)) {
        return 7;
    }
    const auto trans = utility::get_file_trans_manager();
    return MERROW_CHECK(trans) ? trans->notify_sync_file_transfer_start(download, text) : 5;
}

MERROW_EXPORT int merrow_file_transfer_progress(bool download, const char* text) {
    if (!MERROW_CHECK(text)) {
        return 7;
    }
    const auto trans = utility::get_file_trans_manager();
    return MERROW_CHECK(trans) ? trans->notify_sync_file_transfer_progress(download, text) : 5;
}

MERROW_EXPORT int merrow_file_transfer_end(bool download, const char* text) {
    if (!MERROW_CHECK(text)) {
        return 7;
    }
    const auto trans = utility::get_file_trans_manager();
    return MERROW_CHECK(trans) ? trans->notify_sync_file_transfer_end(download, text) : 5;
}

MERROW_EXPORT int merrow_enable_sync(bool enable) {
    const auto found = manager();
    return found ? found->enable_sync(enable) : 5;
}

MERROW_EXPORT int merrow_reset_sync() {
    const auto found = manager();
    return found ? found->restart_sync() : 5;
}

MERROW_EXPORT int merrow_pause_sync() {
    const auto found = manager();
    return found ? found->pause_sync() : 5;
}

MERROW_EXPORT int merrow_stop_sync() {
    const auto found = manager();
    return found ? found->stop_sync() : 5;
}

MERROW_EXPORT int merrow_confirm_unusual_state(bool confirm, bool show) {
    const auto found = manager();
    return found ? found->confirm_unusual_sync_state(confirm, show) : 5;
}

MERROW_EXPORT int merrow_set_desktop_alias(bool enable) {
    const auto found = manager();
    return found ? found->set_desktop_alias(enable) : 5;
}

MERROW_EXPORT int merrow_get_use_status(bool* in_use) {
    if (!MERROW_CHECK(in_use)) {
        return 7;
    }
    const auto found = manager();
    return found ? found->get_use_status(*in_use) : 5;
}

MERROW_EXPORT int merrow_get_sync_state(MerrowState* state, int* error) {
    const auto found = manager();
    if (!found) {
        return 5;
    }
    const int result = found->get_sync_state(*state);
    if (error) {
        found->get_last_sync_complete_errorcode(*error);
    }
    return result;
}

MERROW_EXPORT int merrow_get_file_record(int page, int count, long long* cookie, merrow_query_callback callback) {
    const auto found = manager();
    if (!found) {
        return 5;
    }
    std::int64_t taken = -1;
    const int result = found->get_file_record(page, count, taken, callback);
    if (result == 0 && cookie) {
        *cookie = taken;
    }
    return result;
}

MERROW_EXPORT int merrow_get_sync_task_item(MerrowTaskStatusType type, merrow_task_item_callback callback,
                                            long long* cookie) {
    if (!callback || !cookie) {
        return 7;
    }
    *cookie = -1;
    const auto found = manager();
    if (!found) {
        return 5;
    }
    std::int64_t taken = -1;
    const int result = found->get_sync_task_items(taken, type, callback);
    *cookie = taken;
    return result;
}

MERROW_EXPORT int merrow_get_file_sync_status(const char* path, bool flag, merrow_file_status_callback callback,
                                              long long* cookie) {
    if (!path || !callback || !cookie) {
        return 7;
    }
    const auto found = manager();
    if (!found) {
        return 5;
    }
    std::int64_t taken = -1;
    const int result = found->get_file_item_sync_status(std::string(path), flag, taken, callback);
    if (result == 0) {
        *cookie = taken;
    }
    return result;
}

MERROW_EXPORT int merrow_get_files_sync_status(const char* text, bool flag, merrow_query_callback callback,
                                               long long* cookie) {
    if (!MERROW_CHECK(text && callback && cookie)) {
        return 7;
    }
    const auto found = manager();
    if (!found) {
        return 5;
    }
    std::int64_t taken = -1;
    const int result = found->get_files_items_sync_status(std::string(text), flag, taken, callback);
    if (!MERROW_CHECK(result == 0)) {
        return result;
    }
    *cookie = taken;
    return 0;
}

MERROW_EXPORT int merrow_get_sync_dir_list(const char* text, merrow_query_callback callback, long long* cookie) {
    if (!MERROW_CHECK(text && callback && cookie)) {
        return 7;
    }
    const auto found = manager();
    if (!found) {
        return 5;
    }
    std::int64_t taken = -1;
    const int result = found->get_sync_dir_list(std::string(text), callback, taken);
    if (result == 0) {
        *cookie = taken;
    }
    return result;
}

MERROW_EXPORT int merrow_set_sync_dir_blacklist(const char* text) {
    if (!MERROW_CHECK(text)) {
        return 7;
    }
    const auto found = manager();
    return found ? found->set_sync_dir_blacklist(text) : 5;
}

MERROW_EXPORT int merrow_get_sync_dir_blacklist(char** buffer, int* length) {
    if (!MERROW_CHECK(buffer)) {
        return 7;
    }
    const auto found = manager();
    if (!found) {
        return 5;
    }
    std::string text;
    const int result = found->get_sync_dir_blacklist(text);
    if (result != 0) {
        return result;
    }
    return merrow::exports::hand_out_text(text, buffer, length);
}

MERROW_EXPORT int merrow_add_sync_dir_blacklist(const char* path) {
    if (!MERROW_CHECK(path)) {
        return 7;
    }
    const auto found = manager();
    return found ? found->add_sync_dir_blacklist(path) : 5;
}

MERROW_EXPORT int merrow_delete_sync_dir_blacklist(const char* path) {
    if (!MERROW_CHECK(path)) {
        return 7;
    }
    const auto found = manager();
    return found ? found->delete_sync_dir_blacklist(path) : 5;
}

MERROW_EXPORT int merrow_is_file_in_sync_dir_blacklist(const char* path, bool* in_blacklist) {
    if (!MERROW_CHECK(path && in_blacklist)) {
        return 7;
    }
    *in_blacklist = false;
    const auto found = manager();
    return found ? found->is_file_in_sync_dir_blacklist(path, *in_blacklist) : 5;
}

MERROW_EXPORT int merrow_local_menu_notify(MerrowLocalMenuNotifyType type, const char* text) {
    const auto found = manager();
    return found ? found->local_menu_notify(type, text ? text : "") : 5;
}

}  // extern "C"
