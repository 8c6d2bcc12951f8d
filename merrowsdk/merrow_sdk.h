#pragma once

// The flat interface of the two sync engine libraries: vovuvovozovo.so (enterprise spaces, 47
// merrow_ functions) and libmerrow.so (personal accounts, 45). A host resolves each function
// by name; the pointer types below carry the signatures for that.
//
// Results are SyncSDKCode values: 0 success, 1 failure (personal merrow_set_http_sec_fcn
// without an HTTP engine), 2 empty answer or nothing to do, 5 the engine is not started or the
// component is missing, 7 an argument is missing, 8 not supported; other values come from the
// component unchanged.
//
// Threads: the functions may be called from any host thread, never from inside a callback of
// this library for merrow_uninit. The log and statistic callbacks arrive on the engine's
// worker loop, the common-event callback on whichever engine thread raises the event, the
// sync-event, file-control and file-transfer functions on the threads of the components that
// use them. merrow_file_control_end and the three transfer notices only post their answer.
//
// Who frees: a text handed out by merrow_get_sync_dir, merrow_get_sync_dir_blacklist and
// merrow_get_sync_custom_files is allocated with new[] (length + 1 bytes, terminated, the
// length counts no terminator) and the host frees it with delete[]. An empty answer sets the
// length to 0 and allocates nothing. Texts the engine passes to callbacks stay the engine's.
//
// Some arguments are std::string objects: host and engine must share one C++ runtime.

#include <cstdint>
#include <string>

#include "merrowsdk/base/sync_sdk_code.h"

// State of the engine's sync passes.
enum MerrowState : int {
    MERROW_STATE_NOT_SYNCING = 0,
    MERROW_STATE_SYNCING = 1,
    MERROW_STATE_COMPLETE = 2,
    MERROW_STATE_PAUSED = 3,
};

// Events the host passes with merrow_notify_event.
enum ClientEvent : int {
    CLIENT_EVENT_SETTING_CHANGE = 0,     // {"section","option","value"}
    CLIENT_EVENT_MEMBERSHIP_CHANGE = 1,  // {"vip_flag","max_upload_file_size"}
    CLIENT_EVENT_PRIVILEGE_CARD = 2,     // {"is_work_paid","is_life_paid","work_end_time","life_end_time",
                                         //  "max_upload_file_size"}
    CLIENT_EVENT_WEB_INVOKE = 3,         // the text is passed on unchanged
};

// Which tasks merrow_get_sync_task_item asks for.
enum MerrowTaskStatusType : int {
    MERROW_TASK_RUNNING = 0,
    MERROW_TASK_FINISHED = 1,
    MERROW_TASK_WAITING = 3,
};

// Sync status of a folder or file: listed, syncing, complete, failed.
enum FileSyncStatus : int {
    FILE_SYNC_STATUS_LISTED = 0,
    FILE_SYNC_STATUS_SYNCING = 1,
    FILE_SYNC_STATUS_COMPLETE = 2,
    FILE_SYNC_STATUS_FAILED = 3,
};

// Commands of the Finder menu handed to merrow_local_menu_notify.
enum MerrowLocalMenuNotifyType : int {
    MERROW_LOCAL_MENU_HISTORY = 0,
    MERROW_LOCAL_MENU_COPY_LINK = 1,
    MERROW_LOCAL_MENU_SHARE = 2,
    MERROW_LOCAL_MENU_OPEN_WEB = 3,
    MERROW_LOCAL_MENU_MOVE_TO_SYNC = 4,
    MERROW_LOCAL_MENU_ADD_BLACKLIST = 5,
    MERROW_LOCAL_MENU_DELETE_BLACKLIST = 6,
    MERROW_LOCAL_MENU_PURCHASE = 7,
};

// Log table (merrow_init). Levels 16 trace, 32 information, 48 warning, 64 error.
typedef void (*merrow_log_callback)(SyncSDKLogClass level, std::string& line);
typedef void (*merrow_statistic_callback)(SyncSDKLogClass level, std::string& operation, std::string& text,
                                          std::string& extension);
typedef void (*merrow_common_event_callback)(int event, const char* text, int length);

// Settings table: personal false for application settings, true for the user's.
typedef bool (*get_setting_function)(bool personal, std::string section, std::string key, std::string& value);
typedef bool (*set_setting_function)(bool personal, std::string section, std::string key, std::string value);
typedef bool (*commit_setting_function)(bool personal);

// Sync-event table, enterprise edition, in argument order.
typedef void (*sync_state_change_callback)(MerrowState state, int error, const char* json);
typedef void (*sync_space_used_changed_callback)(bool used);
typedef void (*sync_count_change_callback)(int, int, int, int);
typedef void (*sync_task_callback)(const char* json);  // start, progress and end alike
typedef void (*sync_dir_disappear_callback)(const char* server_path, std::int64_t owner_uk, const char* local_path,
                                            bool root);
typedef void (*sync_dir_status_callback)(const char* json);
// Personal edition: the flow callback follows the state callback; two counts.
typedef void (*flow_info_changed_callback)(std::int64_t total, std::int64_t used);
typedef void (*personal_sync_count_change_callback)(int, int);

// File-control table (see merrowsdk/filelist/file_list_manager.h for the six forms),
// file-transfer table (merrowsdk/filetransfer/file_trans_manager.h) and local-menu IPC table
// (merrowsdk/base/ipc_overlay_icon.h) are declared beside the components that store them.

// Query answers.
typedef void (*merrow_query_callback)(int error, std::int64_t cookie, const char* json);
typedef void (*merrow_task_item_callback)(int error, std::int64_t cookie, MerrowTaskStatusType type,
                                          const char* json);
typedef void (*merrow_file_status_callback)(int error, std::int64_t cookie, FileSyncStatus status, const char* json);
typedef void (*merrow_set_dir_callback)(const char* path, int error);
typedef void (*merrow_new_dir_callback)(int error, const char* text);
typedef void (*cloud_mirror_progress_callback)(int, const char*);

// The personal edition's request-signing table (merrow_set_http_sec_fcn) is declared in
// merrowsdk/base/sync_sdk_entry.h.
