#pragma once

// Feature exports: remote device tasks, safe box, image text search and OCR, speech, cloud
// print, clipboard watch, removable disks and memory cards. Each checks its arguments (7),
// finds its feature's manager (5 when it does not run) and hands the call on; answers come
// later through the callbacks, on the manager's loop. A cookie written to *cookie before the
// export returns comes back in the matching callback.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*quayforge_remote_task_callback)(int64_t cookie, int error, const char* json);
typedef void (*quayforge_remote_all_callback)(int64_t cookie, int error);
typedef void (*quayforge_remote_text_callback)(const char* json);
typedef void (*quayforge_remote_device_event_callback)(const char* text, int code);
typedef void (*quayforge_remote_items_callback)(int error, int64_t cookie, const char* json, int count);
typedef void (*quayforge_cookie_json_callback)(int64_t cookie, int error, const char* json);
typedef void (*quayforge_safebox_unlock_callback)(int64_t cookie, int error, int remaining, const char* json);
typedef void (*quayforge_ocr_search_callback)(const char* space_id, int error, int start, const char* json,
                                              int count, int total, int cookie, bool has_more);
typedef void (*quayforge_asr_callback)(int code, const char* text);
typedef void (*quayforge_cloud_print_prompt_callback)(int prompt_type, const char* text);
typedef void (*quayforge_cloud_print_result_callback)(const char* text);
typedef void (*quayforge_clipboard_callback)(void);

// Remote device tasks.
QUAYFORGE_EXPORT int quayforge_enqueue_remote_task(quayforge_remote_task_callback callback, const char* tasks,
                                                   int64_t* cookie);
QUAYFORGE_EXPORT int quayforge_pause_remote_task(quayforge_remote_task_callback callback, const char* tasks,
                                                 int64_t* cookie);
QUAYFORGE_EXPORT int quayforge_delete_remote_task(quayforge_remote_task_callback callback, const char* tasks,
                                                  int delete_files, int64_t* cookie);
QUAYFORGE_EXPORT int quayforge_enqueue_all_remote_task(quayforge_remote_all_callback callback, int64_t* cookie);
QUAYFORGE_EXPORT int quayforge_pause_all_remote_task(quayforge_remote_all_callback callback, int64_t* cookie);
QUAYFORGE_EXPORT int quayforge_delete_all_remote_task(quayforge_remote_all_callback callback, int delete_files,
                                                      int64_t* cookie);
QUAYFORGE_EXPORT int quayforge_set_remote_task_callback(quayforge_remote_text_callback task_start,
                                                        quayforge_remote_text_callback task_progress,
                                                        quayforge_remote_text_callback task_end,
                                                        quayforge_remote_device_event_callback device_event);
QUAYFORGE_EXPORT int quayforge_get_remote_task_items(const char* device_id, int page_start,
                                                     quayforge_remote_items_callback callback, int status,
                                                     int64_t* cookie);
QUAYFORGE_EXPORT int quayforge_enable_auto_get_task_items(int enable);

// Safe box.
QUAYFORGE_EXPORT int quayforge_safebox_active(const char* password, int64_t* cookie,
                                              quayforge_cookie_json_callback callback);
QUAYFORGE_EXPORT int quayforge_safebox_lock(int64_t* cookie, quayforge_cookie_json_callback callback);
// A null service token is sent as an empty one.
QUAYFORGE_EXPORT int quayforge_safebox_unlock(const char* password, const char* vcode_id, const char* vcode,
                                              const char* service_token, int biometric, int64_t* cookie,
                                              quayforge_safebox_unlock_callback callback);
QUAYFORGE_EXPORT int quayforge_safebox_get_state(bool* bound, bool* activated, bool* locked);

// Image text search and OCR.
QUAYFORGE_EXPORT int quayforge_ocr_search_file_list(const char* space_id, const char* text, int start, int count,
                                                    int64_t* cookie, quayforge_ocr_search_callback callback);
QUAYFORGE_EXPORT int quayforge_ocr_search_apply(int64_t* cookie, quayforge_cookie_json_callback callback);
QUAYFORGE_EXPORT int quayforge_ocr_search_get_status(int64_t* cookie, quayforge_cookie_json_callback callback);
QUAYFORGE_EXPORT int quayforge_ocr(const char* image_path, int flag, int64_t* cookie,
                                   quayforge_cookie_json_callback callback);

// Speech recognition and playback.
QUAYFORGE_EXPORT int quayforge_asr_start_recognition(const char* audio_file, quayforge_asr_callback callback);
QUAYFORGE_EXPORT int quayforge_asr_stop_recognition(void);
QUAYFORGE_EXPORT int quayforge_asr_start_playback(const char* audio_file, quayforge_asr_callback callback);
QUAYFORGE_EXPORT int quayforge_asr_stop_playback(void);

// Cloud print.
QUAYFORGE_EXPORT int quayforge_cloud_print_register_callback(quayforge_cloud_print_prompt_callback prompt,
                                                             quayforge_cloud_print_result_callback result);
QUAYFORGE_EXPORT int quayforge_cloud_print_unregister_callback(void);
QUAYFORGE_EXPORT int quayforge_cloud_print_confirm_upload(int choice, int first_flag, int second_flag);
QUAYFORGE_EXPORT int quayforge_cloud_print_query_fsid(const char* server_paths);

// Clipboard watch.
QUAYFORGE_EXPORT int quayforge_remove_collect_clipboard(int kind);
QUAYFORGE_EXPORT int quayforge_set_collect_clipboard(int kind, quayforge_clipboard_callback callback);

// Removable disks; memory cards are not supported on this platform (8).
QUAYFORGE_EXPORT int quayforge_refresh_removable_device(void);
QUAYFORGE_EXPORT int quayforge_sdcard_register_callback(void* first, void* second, void* third, void* fourth);
QUAYFORGE_EXPORT int quayforge_sdcard_unregister_callback(void);
QUAYFORGE_EXPORT int quayforge_sdcard_query_date_created(void* first, void* second, void* third);
QUAYFORGE_EXPORT int quayforge_sdcard_start_backup_data_generate(void* first, void* second);
QUAYFORGE_EXPORT int quayforge_sdcard_start_onekey_backup_data_generate(void);
QUAYFORGE_EXPORT int quayforge_sdcard_query_device_info(void);
QUAYFORGE_EXPORT int quayforge_sdcard_check_cache_disk_space(void* first);
QUAYFORGE_EXPORT int quayforge_sdcard_clear_all_cache(void);

#ifdef __cplusplus
}
#endif
