#pragma once

// The records and the calling form shared by the kernel's upload adapter and the upload
// library libtcusdk. Both sides are built by one compiler against one libstdc++: records,
// texts and lists cross the border by reference. Every library function answers a TCUErrno.
#include <cstdint>
#include <string>
#include <vector>

// 0 success; 1 to 10 have fixed kernel translations (sdk::from_tcu_errno); others fail.
using TCUErrno = std::int32_t;

enum TCUErrnoValue : std::int32_t {
    TCU_OK = 0,
    TCU_NOT_FOUND = 1,        // no such task or entry
    TCU_INVALID_PARAM = 2,
    TCU_NO_RESOURCE = 3,      // a store, a thread or a request could not be made
    TCU_NOT_INITIALIZED = 4,  // no user: init first
    TCU_QUOTA = 5,            // the space has no room for the file
    TCU_FAILED = 6,
    TCU_UNSUPPORTED = 7,
    TCU_LIMIT = 8,            // a file or count limit of the account
    TCU_BUSY = 9,             // already initialised, or shutting down
    TCU_GONE = 10,            // the local file is missing
};

// The kernel relies on 1 running, 2 waiting, 3 paused, 5 failed; 4 is a finished task.
enum TCUSDKTaskStatus : std::int32_t {
    TCU_TASK_RUNNING = 1,
    TCU_TASK_WAITING = 2,
    TCU_TASK_PAUSED = 3,
    TCU_TASK_FINISHED = 4,
    TCU_TASK_FAILED = 5,
};

// The library's log class; the kernel's levels (16, 32, 48, 64).
using TCUSDKLogClass = std::int32_t;

struct TCUSDKTaskItem {
    std::int32_t error = 0;
    TCUSDKTaskStatus status = TCU_TASK_FAILED;
    std::uint32_t id = 0;
    std::uint32_t reserved = 0;
    bool is_calc_progress = false;
    std::int32_t rate = 0;
    bool is_dir = false;
    std::int64_t size = 0;
    std::int64_t finish_size = 0;
    std::string local_path;
    std::string server_path;
    std::string name;
    std::int32_t cmd_type = 0;
    std::int64_t add_time = 0;
    std::int32_t sequence = 0;
    std::string batch_id;
    std::string root_path;
    std::int64_t owner_uk = 0;
    std::int64_t revision = 0;
    std::string meta;
    std::int32_t commit_type = 0;
    std::string target_path;
    std::int32_t priority = 0;
    std::string trans_id;
    std::string root_trans_id;
    std::string online_cache_path;
    std::string extra_info;
    std::int32_t child_count = 0;
    std::string cowork_id;
};

struct TCUSDKHistoryItem {
    std::int32_t error_code = 0;
    std::string trans_id;
    std::string root_trans_id;
    bool is_dir = false;
    std::int64_t file_size = 0;
    std::string local_path;
    std::string server_path;
    std::int64_t op_endtime = 0;
    std::string name;
    std::int32_t cmd_type = 0;
    std::int64_t op_starttime = 0;
    std::string cowork_id;
    std::int32_t pending_child_count = 0;
    std::int64_t trans_size = 0;
    TCUSDKTaskStatus trans_status = TCU_TASK_FAILED;
    std::string batch_id;
    std::string local_root_path;
    std::string online_cache_path;
};

struct TCUSDKSyncItem {
    std::string local_path;
    std::string server_path;
    std::int64_t owner_uk = 0;
    std::int64_t revision = 0;
    std::int64_t dst_size = 0;
    std::string dst_md5;
    std::string rel_serverpath;
    std::vector<std::string> dst_blocklist;
    bool increment = false;
    bool ignore_empty_file = false;
    bool need_copy = false;
};

struct TCUSDKTokenInfo {
    std::int64_t max_file_size = 0;
    std::int32_t max_file_count = 0;
    std::int32_t max_channel_count = 0;
    std::int32_t min_channel_count = 0;
    std::int32_t membership_type = 0;
};

// Callbacks: the library calls them on threads of its own.
using TCUNeedServerAuthFn = void (*)();
// False when a value was found (written to the out text).
using TCUGetAppSettingFn = bool (*)(const std::string& section, const std::string& key, std::string& value);
// False when the value was stored.
using TCUSetAppSettingFn = bool (*)(const std::string& section, const std::string& key, const std::string& value);
using TCULogFn = void (*)(TCUSDKLogClass level, const std::string& text);
using TCUStatisticFn = void (*)(TCUSDKLogClass level, const std::string& category, const std::string& text,
                                const std::string& extra);
using TCUTaskCmdChangeFn = void (*)(int bits);
using TCUTaskCmdErrorFn = void (*)(const TCUSDKTaskItem& item);
using TCUTaskBatchFn = void (*)(const std::vector<TCUSDKTaskItem>& items);
// 0 with a buffer the library later hands to the free function, 1 when nothing was made.
using TCUSecEncryptUriFn = int (*)(const char* uri, const char* cookie, char** buffer, int* length);
using TCUEnableRemovePlainCookieFn = bool (*)();
using TCUFreeEncryptCookieFn = void (*)(char* buffer);
// Error code, the request id the query handed out, the items and the total.
using TCUHistoryFn = void (*)(int error, long long request_id, const std::vector<TCUSDKHistoryItem>& items,
                              int total);

struct TCUSDKInitParam {
    std::string app_id;
    std::string cache_dir;
    std::string user_agent;
    std::string mdr;
    std::string cid;
    std::vector<std::string> cookies;
    std::string uk;
    std::string reserved_text;
    std::string sign_key;
    std::string tmuss;
    std::int64_t max_file_size = 0;
    std::int32_t max_file_count = 0;
    std::int32_t max_channel_count = 20;
    std::int32_t min_channel_count = 1;
    std::int32_t vip_flag = 0;
    std::string client_version;
    std::string device_id;
    std::string cuid;
    TCUNeedServerAuthFn need_server_auth_fn = nullptr;
    TCUGetAppSettingFn get_app_setting_fn = nullptr;
    TCUSetAppSettingFn set_app_setting_fn = nullptr;
    TCULogFn log_fn = nullptr;
    TCUStatisticFn statistic_fn = nullptr;
    TCUTaskCmdChangeFn task_cmd_change_fn = nullptr;
    TCUTaskCmdErrorFn task_cmd_error_fn = nullptr;
    TCUTaskBatchFn task_start_fn = nullptr;
    TCUTaskBatchFn task_progress_fn = nullptr;
    TCUTaskBatchFn task_end_fn = nullptr;
    TCUTaskBatchFn task_cmd_generated_fn = nullptr;
    TCUSecEncryptUriFn sec_encrypt_uri_fn = nullptr;
    TCUEnableRemovePlainCookieFn enable_remove_plain_cookie_fn = nullptr;
    TCUFreeEncryptCookieFn free_encrypt_cookie_fn = nullptr;
};

// The library's functions, each exported as "tcu_sdk_<suffix>"; the kernel's wrapper of
// each is sdk::dl_tcu_sdk_<suffix> with the same arguments.
#define TCU_SDK_FUNCTIONS(X)                                                                                        \
    X(init, (const TCUSDKInitParam& param), (param))                                                                \
    X(set_cowork_upload_config, (const std::string& config), (config))                                              \
    X(uninit, (), ())                                                                                               \
    X(create_general_task, (const std::string& items, std::vector<std::uint32_t>& ids), (items, ids))               \
    X(create_auto_back_task, (const std::vector<std::string>& items, std::vector<std::uint32_t>& ids, std::int32_t kind), \
      (items, ids, kind))                                                                                           \
    X(create_task_priority,                                                                                         \
      (const std::vector<std::string>& paths, const std::string& folder, std::vector<std::uint32_t>& ids),          \
      (paths, folder, ids))                                                                                         \
    X(create_task_types,                                                                                            \
      (const std::vector<std::string>& paths, const std::string& folder, std::vector<std::uint32_t>& ids,           \
       std::int32_t kind),                                                                                          \
      (paths, folder, ids, kind))                                                                                   \
    X(create_chat_ai_task,                                                                                          \
      (const std::vector<std::string>& items, const std::string& target, std::vector<std::uint32_t>& ids),          \
      (items, target, ids))                                                                                         \
    X(create_ai_knowledge_task,                                                                                     \
      (const std::vector<std::string>& items, const std::string& target, std::vector<std::uint32_t>& ids),          \
      (items, target, ids))                                                                                         \
    X(create_online_edit_task,                                                                                      \
      (const std::vector<std::string>& items, const std::string& target, std::vector<std::uint32_t>& ids,           \
       bool flag),                                                                                                  \
      (items, target, ids, flag))                                                                                   \
    X(create_task,                                                                                                  \
      (const std::vector<std::string>& paths, const std::string& folder, std::vector<std::uint32_t>& ids),          \
      (paths, folder, ids))                                                                                         \
    X(create_sync_task, (const std::vector<TCUSDKSyncItem>& items, std::vector<std::uint32_t>& ids), (items, ids))  \
    X(create_sync_check_task, (const std::string& local, const std::string& folder), (local, folder))               \
    X(create_diff_full_data_check_task, (const std::string& local, const std::string& folder), (local, folder))     \
    X(query_task_items_type, (std::uint32_t parent, std::vector<TCUSDKTaskItem>& items, std::int32_t kind),         \
      (parent, items, kind))                                                                                        \
    X(get_task_count,                                                                                               \
      (std::uint32_t parent, std::int32_t& waiting, std::int32_t& running, std::int32_t& paused,                   \
       std::int32_t& failed),                                                                                       \
      (parent, waiting, running, paused, failed))                                                                   \
    X(query_task_items, (std::uint32_t parent, std::vector<TCUSDKTaskItem>& items), (parent, items))                \
    X(start_task, (const std::vector<std::uint32_t>& ids), (ids))                                                   \
    X(start_type_task, (std::int32_t kind, const std::vector<std::string>& ids), (kind, ids))                       \
    X(pause_task, (const std::vector<std::uint32_t>& ids), (ids))                                                   \
    X(delete_history_task_items, (const std::vector<std::string>& ids), (ids))                                      \
    X(delete_task, (const std::vector<std::uint32_t>& ids), (ids))                                                  \
    X(top_task, (std::uint32_t id), (id))                                                                           \
    X(query_history_task_items,                                                                                     \
      (const std::string& root, std::int64_t end_time, std::int32_t count, std::int64_t& request_id,               \
       TCUHistoryFn callback),                                                                                      \
      (root, end_time, count, request_id, callback))                                                                \
    X(query_history_task_type_items,                                                                                \
      (const std::string& root, std::int32_t kind, std::int64_t end_time, std::int32_t count,                      \
       std::int64_t& request_id, TCUHistoryFn callback),                                                            \
      (root, kind, end_time, count, request_id, callback))                                                          \
    X(delete_history_cmd_type_task_items, (std::int32_t kind), (kind))                                              \
    X(search_history_items,                                                                                         \
      (const std::string& key, const std::string& extra, std::int32_t start, std::int32_t count,                   \
       TCUHistoryFn callback, std::int64_t& request_id),                                                            \
      (key, extra, start, count, callback, request_id))                                                             \
    X(set_quota, (std::int64_t total, std::int64_t used), (total, used))                                            \
    X(set_max_task_count, (std::int32_t count), (count))                                                            \
    X(set_expect_task_count, (std::int32_t count), (count))                                                         \
    X(set_speed_limit, (std::int64_t limit), (limit))                                                               \
    X(set_net_proxy,                                                                                                \
      (std::int32_t type, const std::string& host, std::int32_t port, const std::string& user,                     \
       const std::string& password),                                                                                \
      (type, host, port, user, password))                                                                           \
    X(is_sync_task_full, (bool& full), (full))                                                                      \
    X(add_old_client_task, (const std::vector<TCUSDKTaskItem>& items), (items))                                     \
    X(set_new_token, (const TCUSDKTokenInfo& token), (token))
