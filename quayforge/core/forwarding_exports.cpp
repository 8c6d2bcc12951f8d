// Feature exports handed on to their managers. The managers named below are not part of this
// build yet: each export checks its arguments, then answers its code for a missing manager.
#include <string>

#include "base/browser_code.h"
#include "base/internal_log.h"
#include "quayforge/filelist/file_list_manager.h"
#include "quayforge/filelist/file_list_manager_registry.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/core/utility_access.h"
#include "quayforge/sdk/aiengine/ai_engine_util_manager.h"
#include "quayforge/user/user_center.h"

namespace {

// The manager of the feature does not run: one assertion line and 5.
BrowserCode manager_missing() {
    BASE_CHECK(false);
    return 5;
}

bool present(const void* argument) { return BASE_CHECK(argument != nullptr); }

bool present(const char* text) { return BASE_CHECK(text != nullptr); }

}  // namespace

extern "C" {

// Remote device tasks: remotedevice::RemoteDeviceTaskMgr.
int quayforge_enqueue_remote_task(quayforge_remote_task_callback callback, const char* tasks, int64_t* cookie) {
    if (!present(reinterpret_cast<const void*>(callback)) || !present(tasks) || !present(cookie)) return 7;
    return manager_missing();
}

int quayforge_pause_remote_task(quayforge_remote_task_callback callback, const char* tasks, int64_t* cookie) {
    if (!present(reinterpret_cast<const void*>(callback)) || !present(tasks) || !present(cookie)) return 7;
    return manager_missing();
}

int quayforge_delete_remote_task(quayforge_remote_task_callback callback, const char* tasks, int delete_files,
                                 int64_t* cookie) {
    (void)delete_files;
    if (!present(reinterpret_cast<const void*>(callback)) || !present(tasks) || !present(cookie)) return 7;
    return manager_missing();
}

int quayforge_enqueue_all_remote_task(quayforge_remote_all_callback callback, int64_t* cookie) {
    if (!present(reinterpret_cast<const void*>(callback)) || !present(cookie)) return 7;
    return manager_missing();
}

int quayforge_pause_all_remote_task(quayforge_remote_all_callback callback, int64_t* cookie) {
    if (!present(reinterpret_cast<const void*>(callback)) || !present(cookie)) return 7;
    return manager_missing();
}

int quayforge_delete_all_remote_task(quayforge_remote_all_callback callback, int delete_files, int64_t* cookie) {
    (void)delete_files;
    if (!present(reinterpret_cast<const void*>(callback)) || !present(cookie)) return 7;
    return manager_missing();
}

int quayforge_set_remote_task_callback(quayforge_remote_text_callback task_start,
                                       quayforge_remote_text_callback task_progress,
                                       quayforge_remote_text_callback task_end,
                                       quayforge_remote_device_event_callback device_event) {
    // The manager itself refuses null callbacks; its answer is not passed on.
    (void)task_start;
    (void)task_progress;
    (void)task_end;
    (void)device_event;
    return manager_missing();
}

int quayforge_get_remote_task_items(const char* device_id, int page_start, quayforge_remote_items_callback callback,
                                    int status, int64_t* cookie) {
    (void)page_start;
    (void)status;
    if (!present(device_id) || !present(reinterpret_cast<const void*>(callback)) || !present(cookie)) return 7;
    return manager_missing();
}

int quayforge_enable_auto_get_task_items(int enable) {
    (void)enable;
    return manager_missing();
}

// Safe box: safebox::SafeBoxManager.
int quayforge_safebox_active(const char* password, int64_t* cookie, quayforge_cookie_json_callback callback) {
    if (!present(password) || !present(cookie) || !present(reinterpret_cast<const void*>(callback))) return 7;
    return manager_missing();
}

int quayforge_safebox_lock(int64_t* cookie, quayforge_cookie_json_callback callback) {
    if (!present(cookie) || !present(reinterpret_cast<const void*>(callback))) return 7;
    return manager_missing();
}

int quayforge_safebox_unlock(const char* password, const char* vcode_id, const char* vcode, const char* service_token,
                             int biometric, int64_t* cookie, quayforge_safebox_unlock_callback callback) {
    (void)biometric;
    if (!present(password) || !present(vcode_id) || !present(vcode) || !present(cookie) ||
        !present(reinterpret_cast<const void*>(callback))) {
        return 7;
    }
    const std::string token = service_token != nullptr ? service_token : "";
    (void)token;
    return manager_missing();
}

int quayforge_safebox_get_state(bool* bound, bool* activated, bool* locked) {
    // Each output is asked for only when given.
    (void)bound;
    (void)activated;
    (void)locked;
    return manager_missing();
}

// Image text search: the personal file list and the user centre; OCR: sdk::AIEngineUtilManager.
int quayforge_ocr_search_file_list(const char* space_id, const char* text, int start, int count, int64_t* cookie,
                                   quayforge_ocr_search_callback callback) {
    if (!BASE_CHECK(space_id != nullptr && *space_id != '\0') || !BASE_CHECK(text != nullptr && *text != '\0')) {
        return 7;
    }
    // Only the personal space has an image text index.
    if (std::string(space_id) != "0") return 8;
    const auto manager = get_personal_filelistmanager();
    if (!manager) return 5;
    long long out = 0;
    const int code = manager->ocr_search_cache_items(text, start, count, cookie != nullptr ? &out : nullptr, callback);
    if (code == 0 && cookie != nullptr) *cookie = out;
    return code;
}

int quayforge_ocr_search_apply(int64_t* cookie, quayforge_cookie_json_callback callback) {
    if (!present(cookie) || !present(reinterpret_cast<const void*>(callback))) return 7;
    auto center = utility::get_user_center();
    if (!center) return manager_missing();
    return center->apply_ocr_search_service(cookie, callback);
}

int quayforge_ocr_search_get_status(int64_t* cookie, quayforge_cookie_json_callback callback) {
    if (!present(cookie) || !present(reinterpret_cast<const void*>(callback))) return 7;
    auto center = utility::get_user_center();
    if (!center) return manager_missing();
    return center->refresh_ocr_search_service(cookie, callback);
}

int quayforge_ocr(const char* image_path, int flag, int64_t* cookie, quayforge_cookie_json_callback callback) {
    if (!present(image_path) || !present(cookie) || !present(reinterpret_cast<const void*>(callback))) return 7;
    auto manager = g_object_aiengine_manager.get();
    if (!manager) return manager_missing();
    const int code = manager->aiengine_ocr(image_path, flag != 0, false, cookie, callback);
    BASE_CHECK(code == 0);
    return code;
}

// Speech: asr::AsrManager.
int quayforge_asr_start_recognition(const char* audio_file, quayforge_asr_callback callback) {
    if (!present(audio_file) || !present(reinterpret_cast<const void*>(callback))) return 7;
    return manager_missing();
}

int quayforge_asr_stop_recognition(void) { return manager_missing(); }

int quayforge_asr_start_playback(const char* audio_file, quayforge_asr_callback callback) {
    (void)callback;
    if (!present(audio_file)) return 7;
    return manager_missing();
}

int quayforge_asr_stop_playback(void) { return manager_missing(); }

// Cloud print: cloudprint::CloudPrintManager.
int quayforge_cloud_print_register_callback(quayforge_cloud_print_prompt_callback prompt,
                                            quayforge_cloud_print_result_callback result) {
    (void)prompt;
    (void)result;
    return manager_missing();
}

int quayforge_cloud_print_unregister_callback(void) { return manager_missing(); }

int quayforge_cloud_print_confirm_upload(int choice, int first_flag, int second_flag) {
    (void)choice;
    (void)first_flag;
    (void)second_flag;
    return manager_missing();
}

int quayforge_cloud_print_query_fsid(const char* server_paths) {
    if (!present(server_paths)) return 7;
    return manager_missing();
}

// Clipboard watch: clipboard::ClipboardManager.
int quayforge_remove_collect_clipboard(int kind) {
    (void)kind;
    return manager_missing();
}

int quayforge_set_collect_clipboard(int kind, quayforge_clipboard_callback callback) {
    (void)kind;
    // A null callback is answered like a missing manager.
    if (!BASE_CHECK(callback != nullptr)) return 5;
    return manager_missing();
}

// Removable disks: the rescan is posted when removable_device::RemovableDeviceManager runs.
int quayforge_refresh_removable_device(void) { return 0; }

int quayforge_sdcard_register_callback(void* first, void* second, void* third, void* fourth) {
    if (!present(first) || !present(second) || !present(third) || !present(fourth)) return 7;
    return 8;
}

int quayforge_sdcard_unregister_callback(void) { return 8; }

int quayforge_sdcard_query_date_created(void* first, void* second, void* third) {
    if (present(first) && present(second) && present(third)) BASE_CHECK(false);
    return 0;
}

int quayforge_sdcard_start_backup_data_generate(void* first, void* second) {
    if (!present(first) || !present(second)) return 7;
    return 8;
}

int quayforge_sdcard_start_onekey_backup_data_generate(void) { return 8; }

int quayforge_sdcard_query_device_info(void) { return 8; }

int quayforge_sdcard_check_cache_disk_space(void* first) {
    if (!present(first)) return 7;
    return 8;
}

int quayforge_sdcard_clear_all_cache(void) { return 8; }

}  // extern "C"
