#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

#include "base/browser_code.h"
#include "base/notify_center.h"
#include "base/safe_refcount_object.h"
#include "quayforge/sdk/upload/tcu_sdk_def.h"
#include "quayforge/utility/peer_managers.h"

namespace filetransfer {
class TaskCmd;
}

namespace sdk {

// The kernel's side of the upload library: the login state it initialises the library
// with, and every upload the kernel creates, controls and queries there.
//
// Threads: login, logout, switch and set_ua run on the host's threads and are serialised by
// the login mutex, which is held across the library's init and uninit. The record itself is
// read by task calls (host threads, worker loop) and by the library's callback threads; it
// is guarded by the state mutex, which is never held while the library is called.
class UploadSdkAdapter : private boost::noncopyable,
                         public boost::enable_shared_from_this<UploadSdkAdapter>,
                         public base::NotifyCenter,
                         public utility::peers::UploadLimitPeer,
                         public utility::peers::UploadAdapterPeer {
public:
    UploadSdkAdapter();
    ~UploadSdkAdapter() override;

    // Life cycle and login state.
    [[nodiscard]] BrowserCode initialize();
    BrowserCode uninitialize();
    [[nodiscard]] BrowserCode set_login_state(const char* json);
    BrowserCode clear_login_state();
    [[nodiscard]] BrowserCode switch_enterprise_space(const char* cid);
    BrowserCode set_ua(const std::string& user_agent);
    BrowserCode set_expect_task_count(int count);
    [[nodiscard]] BrowserCode set_cowork_upload_config(const char* json);
    BrowserCode refresh_upload_limit() override;
    BrowserCode member_ship_change(int membership) override;
    BrowserCode privilege_card_changed(base::PRIVILEGE_INFO info) override;
    BrowserCode enterprise_type_change(int type) override;
    // A copy of the record as it stands (for the kernel's own readers and tests).
    TCUSDKInitParam init_param() const;

    // The library's reports (relayed by the static callbacks).
    BrowserCode need_server_auth_callback();
    BrowserCode task_cmd_change_callback(int bits);
    BrowserCode task_cmd_error_callback(const TCUSDKTaskItem& item);
    BrowserCode task_start_callback(const std::vector<TCUSDKTaskItem>& items);
    BrowserCode task_progress_callback(const std::vector<TCUSDKTaskItem>& items);
    BrowserCode task_end_callback(const std::vector<TCUSDKTaskItem>& items);
    BrowserCode task_cmd_generated_callback(const std::vector<TCUSDKTaskItem>& items);
    BrowserCode get_history_items_callback(int error, long long request_id,
                                           const std::vector<TCUSDKHistoryItem>& items, int total);
    BrowserCode search_history_items_callback(int error, long long request_id,
                                              const std::vector<TCUSDKHistoryItem>& items);
    BrowserCode statistic_callback(TCUSDKLogClass level, const std::string& category, const std::string& text,
                                   const std::string& extra);

    // Items as trees: 0, or 1 when a member could not be added.
    int convert_item_to_ptree(const TCUSDKTaskItem& item, boost::property_tree::ptree& tree);

    // Task creation.
    BrowserCode upload_files_type(std::string cid, std::string items, std::string folder, std::int32_t kind,
                                  bool priority);
    BrowserCode upload_files(std::string cid, std::string items, std::string folder, bool priority);
    BrowserCode upload_general_files(const std::string& cid, const std::string& items);
    BrowserCode upload_backup_files(const boost::property_tree::ptree& items, std::int32_t kind);
    BrowserCode upload_chat_ai_file_type(const std::string& items, const std::string& target);
    BrowserCode upload_ai_knowledge_file_type(const std::string& items, const std::string& target);
    BrowserCode upload_online_edit_files(const std::string& cid, const std::string& items, const std::string& target,
                                         bool flag);
    BrowserCode upload_sync_items(const boost::property_tree::ptree& items, const std::string& unused);
    BrowserCode upload_sync_check_file(const std::string& local_path, const std::string& folder);
    BrowserCode upload_diff_full_data_check_file(const std::string& local_path, const std::string& folder);

    // Queries.
    BrowserCode get_task_items(std::uint32_t parent, std::int32_t start, std::int32_t count,
                               boost::property_tree::ptree& items, std::int32_t kind, std::int32_t* total);
    BrowserCode get_task_count(const char* cid, std::uint32_t parent, std::int32_t* waiting, std::int32_t* running,
                               std::int32_t* paused, std::int32_t* failed);
    BrowserCode get_task_count_type(const char* cid, std::uint32_t parent, std::int32_t kind, std::int32_t* waiting,
                                    std::int32_t* running, std::int32_t* paused, std::int32_t* failed);
    BrowserCode get_task_size(const char* cid, std::uint32_t parent, std::int64_t* waiting, std::int64_t* running,
                              std::int64_t* paused, std::int64_t* failed);
    BrowserCode get_history_items(const std::string& root, std::int64_t end_time, std::int32_t count,
                                  std::int64_t* request_id);
    BrowserCode get_history_type_items(const std::string& root, std::int32_t kind, std::int64_t end_time,
                                       std::int32_t count, std::int64_t* request_id);
    BrowserCode search_history_items(const std::string& key, const std::string& extra, std::int32_t start,
                                     std::int32_t count, std::int64_t* request_id);
    bool is_sync_task_full();

    // Commands.
    BrowserCode enqueue_task(const char* cid, const char* ids);
    BrowserCode enqueue_type_task(const char* cid, std::int32_t kind, const char* ids);
    BrowserCode pause_task(const char* cid, const char* ids);
    BrowserCode pause_task(std::uint32_t id);
    BrowserCode delete_task(const char* cid, const char* ids, bool history);
    BrowserCode delete_task(std::uint32_t id);
    BrowserCode top_task(std::uint32_t id);
    BrowserCode enqueue_all_task(const char* cid);
    BrowserCode pause_all_task(const char* cid);
    BrowserCode delete_all_task(const char* cid, bool history);
    BrowserCode delete_history_task_by_type(std::int32_t kind);

    // Limits and hand-over.
    BrowserCode set_quota(std::int64_t total, std::int64_t used);
    BrowserCode set_max_task_count(std::int32_t count);
    BrowserCode set_total_speed(std::int64_t limit);
    BrowserCode set_proxy(std::int32_t type, const std::string& host, std::int32_t port, const std::string& user,
                          const std::string& password);
    BrowserCode add_old_task(const std::vector<boost::shared_ptr<filetransfer::TaskCmd>>& commands);

private:
    // 0, or 7 (no space id), 5 (nobody signed in), 11 (another space), with the assertion line.
    BrowserCode check_space(const char* cid) const;
    BrowserCode check_login() const;
    bool logged_in() const;
    std::string open_space() const;
    // The user centre's limits into the record; false without the user centre.
    bool take_user_limits();
    BrowserCode init_library();
    BrowserCode clear_login_locked();

    mutable std::mutex _state_mutex;  // guards _param
    std::mutex _login_mutex;          // one login, logout or switch at a time
    TCUSDKInitParam _param;
    const std::string personal_app_id;
    const std::string enterprise_app_id;
};

// The library's callbacks; each finds the adapter through its holder and does nothing while
// the holder is empty.
void static_need_server_auth_callback();
bool static_get_app_setting_value_by_key_callback(const std::string& section, const std::string& key,
                                                  std::string& value);
bool static_set_app_setting_value_by_key_callback(const std::string& section, const std::string& key,
                                                  const std::string& value);
void static_log_callback(TCUSDKLogClass level, const std::string& text);
void static_statistic_callback(TCUSDKLogClass level, const std::string& category, const std::string& text,
                               const std::string& extra);
void static_task_cmd_change_callback(int bits);
void static_task_cmd_error_callback(const TCUSDKTaskItem& item);
void static_task_start_callback(const std::vector<TCUSDKTaskItem>& items);
void static_task_progress_callback(const std::vector<TCUSDKTaskItem>& items);
void static_task_end_callback(const std::vector<TCUSDKTaskItem>& items);
void static_task_cmd_generated_callback(const std::vector<TCUSDKTaskItem>& items);
int static_upload_sec_encrypt_uri(const char* uri, const char* cookie, char** buffer, int* length);
bool static_upload_enable_remove_plain_cookie_data();
void static_upload_free_encrypt_cookie_data(char* buffer);
void static_get_history_items_callback(int error, long long request_id, const std::vector<TCUSDKHistoryItem>& items,
                                       int total);
void static_search_history_items_callback(int error, long long request_id,
                                          const std::vector<TCUSDKHistoryItem>& items, int total);

// History items as trees: a JSON array of 19-member objects, or a list of 18-member trees.
void convert_history_items_to_ptree(const std::vector<TCUSDKHistoryItem>& items, boost::property_tree::ptree& tree);
void convert_history_items_to_vector(const std::vector<TCUSDKHistoryItem>& items,
                                     std::vector<boost::property_tree::ptree>& trees);

}  // namespace sdk

extern base::SafeRefcountObject<sdk::UploadSdkAdapter> g_object_upload_sdk_adapter;
