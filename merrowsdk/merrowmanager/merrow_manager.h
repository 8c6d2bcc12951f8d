#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "merrowsdk/base/async_timer.h"
#include "merrowsdk/base/ipc_overlay_icon.h"
#include "merrowsdk/base/notify_center.h"
#include "merrowsdk/merrow_sdk.h"
#include "merrowsdk/merrowmanager/sync_notify.h"

namespace merrow {

// The per-user sync controller: run control, the folder table and the host's sync callbacks.
// Fields that run control touches are guarded by _state_mutex (host threads, the worker and
// logic loops and folder completions all reach them); callbacks to the host are made outside
// it. The two task-request tables keep their own locks.
class MerrowManager : public base::NotifyCenter, public boost::enable_shared_from_this<MerrowManager> {
public:
    struct tagSyncDirItem {
        std::string sync_root;
        std::string local_path;
        std::string server_path;
        std::int64_t owner_uk = 0;
        std::int64_t local_change_time = 0;
        std::int64_t end_time = 0;
        std::string head_revision;
        bool full_synced = false;
        bool need_full_scan = false;
        bool cloud_op_succeeded = false;
        std::int32_t sync_status = 0;
        std::int32_t error_code = 0;
    };
    using SyncDirMap = std::map<std::string, tagSyncDirItem>;
    // Starts one folder's run (the head-revision step of the folder registry); 0 when it began.
    using FolderStarter = boost::function<int(const std::string& server_path, std::int64_t owner_uk)>;

    int initialize();
    void uninitialize();
    int init_internal_state(const std::string& user_cache_dir);
    int clear_internal_state(bool report);
    std::int64_t get_login_time() const { return _login_time.load(); }

    // Host callbacks: the enterprise table, or the personal one (flow, two counts).
    int set_callback(sync_state_change_callback state, sync_space_used_changed_callback space_used,
                     sync_count_change_callback count, sync_task_callback task_start,
                     sync_task_callback task_progress, sync_task_callback task_end,
                     sync_dir_disappear_callback dir_disappear, sync_dir_status_callback dir_status);
    int set_callback(sync_state_change_callback state, flow_info_changed_callback flow,
                     sync_space_used_changed_callback space_used, personal_sync_count_change_callback count,
                     sync_task_callback task_start, sync_task_callback task_progress, sync_task_callback task_end,
                     sync_dir_disappear_callback dir_disappear);
    boost::shared_ptr<SyncNotify> get_sync_notify();

    // Internal messages: 2 folder disappeared (payload a folder), 4 state report.
    int on_notify(int type, std::int64_t value, const tagSyncDirItem* payload = nullptr);
    int clear_merrow_info(bool report);

    // Account and setting events (worker loop).
    int member_ship_change(int vip_flag) override;
    int privilege_card_changed(bool work_paid, bool life_paid, std::int64_t, std::int64_t) override;
    int setting_change(std::string section, std::string option, std::string value) override;
    static int get_val_from_str(const std::string& text, bool& value);

    // Run control.
    int pre_instant_sync();
    int instant_sync();
    int resume_sync() { return instant_sync(); }
    int restart_sync();
    int pause_sync();
    int stop_sync();
    int enable_sync(bool enable);
    int set_sync_state(MerrowState state);
    int set_sync_hronizied_state();
    int cb_workspace_sync_complete(const std::string& server_path, std::int64_t owner_uk,
                                   const std::string& start_revision, const std::string& end_revision, int error,
                                   bool has_more, bool reset_revision, const boost::property_tree::ptree& extra);
    int on_notify_unusual_sync(int error, const std::list<std::string>& paths);
    int confirm_unusual_sync_state(bool confirm, bool show);
    int set_regular_sync_timer();
    int set_instant_sync_timer(int seconds);
    int kill_regular_sync_timer();
    void on_regular_timer();
    void on_regular_timer_logic_thread();
    void on_diff_able_timer();
    int check_start_sync();
    int save_sync_paused_status(bool paused);
    int get_sync_paused_status(bool& paused);
    int reset_specific_character_setting();
    bool is_all_sync_dir_complete();
    int add_sync_error_statistic(int error);

    // Disappearance, error resets and store clearing.
    int reset_sync_data_base();
    // Tells the host on the worker loop that a folder (flag: the root) is gone.
    int post_sync_dir_disappear_msg(bool flag, const std::string& server_path, std::int64_t owner_uk);
    int notify_sync_dir_disappear(const std::string& server_path, std::int64_t owner_uk, int flag);
    // The first two resets of a folder clear its revision; the third also deletes its stores.
    int on_error_reset_local_data(const std::string& server_path, std::int64_t owner_uk);
    int clear_sync_dir_cache_info(const SyncDirMap& folders);
    int clear_persist_sync_dir();
    int clear_sync_state(bool report);
    // Deletes the folder's store files, only in the engine's store folder; 2 without a key.
    int delete_sync_dir_cache_info(const std::string& server_path, std::int64_t owner_uk);
    // MD5 of "<lower-cased server path>|<owner>|<space id>"; empty when it cannot be made.
    static std::string get_sync_dir_key_info(const std::string& server_path, std::int64_t owner_uk);

    // Local changes and web commands.
    int cb_local_file_change(boost::property_tree::ptree batch);
    int web_invoke_arrived(const std::string& text) override;
    bool is_outof_flow() const { return false; }
    bool is_paid_user() const;

    // Folder scheduling the run control relies on.
    static int get_sync_dir_map_key(const std::string& server_path, std::int64_t owner_uk, std::string& key);
    static int convert_dir_status_ptree(const tagSyncDirItem& item, std::string& text);
    int get_current_customs_dirs(boost::property_tree::ptree& list);
    int dispatch_sync_dir();
    int get_scheduled_sync_dir(std::string& server_path, std::int64_t& owner_uk);
    int dispatch_sync_dir_item(const std::string& server_path, std::int64_t owner_uk);
    void set_folder_starter(FolderStarter starter);
    // The folder's head revision taken at its start in this pass (the start's answer).
    int set_sync_dir_head_revision(const std::string& server_path, std::int64_t owner_uk,
                                   const std::string& revision);
    // The revision kept after the folder's last completed run; empty after a reset.
    std::string get_stored_head_revision(const std::string& server_path, std::int64_t owner_uk);
    void set_sync_dir_items(SyncDirMap items);
    SyncDirMap get_sync_dir_items();

    // Queries.
    int get_use_status(bool& in_use);
    void set_use_status(bool in_use) { _in_use.store(in_use); }
    int get_sync_state(MerrowState& state);
    int get_last_sync_complete_errorcode(int& error);
    std::string get_error_detail_text();
    int get_sync_task_items(std::int64_t& cookie, MerrowTaskStatusType type, merrow_task_item_callback callback);
    int cb_sync_task_items_callback(int error, std::int64_t cookie, MerrowTaskStatusType type, const std::string& json);
    int get_file_item_sync_status(const std::string& path, bool flag, std::int64_t& cookie,
                                  merrow_file_status_callback callback);
    int get_files_items_sync_status(const std::string& text, bool flag, std::int64_t& cookie,
                                    merrow_query_callback callback);
    int get_file_version(const std::string& path, std::int64_t& version, void* extra);
    int get_file_record(int page, int count, std::int64_t& cookie, merrow_query_callback callback);
    int cb_workSpace_query_file_record(std::int64_t cookie, int error, const boost::property_tree::ptree& reply);

    // Sync root and custom folders.
    int set_sync_dir_info(const std::string& path, merrow_set_dir_callback callback);
    int process_change_dir(merrow_set_dir_callback callback, const std::string& current, const std::string& new_root);
    // 0 to go on, 1 when it has reported a failure.
    int on_task_caculate_size(merrow_set_dir_callback callback, const std::string& current,
                              const std::string& new_root);
    int change_workspace_local_info(merrow_set_dir_callback callback, const std::string& old_root,
                                    const std::string& new_root, bool report);
    int set_sync_space_sync_dir_info(const std::string& path);
    int on_set_sync_dir_return(merrow_set_dir_callback callback, const std::string& path, int code);
    // Copies without overwriting: identical files are skipped, differing ones are written
    // under a "副本" copy name. 0, 1 when a file (or a sub-folder) failed, 2 on an exception.
    int copy_files(const std::string& source, const std::string& destination);
    int safe_copy_file(const std::string& source, const std::string& destination);
    bool is_ignore_copy_file(const std::string& path);
    int get_sync_dir_info(const std::string& cid, std::string& info);
    int add_sync_custom_files(const std::string& text, merrow_query_callback callback, std::int64_t& cookie);
    int delete_sync_custom_files(const std::string& text, merrow_query_callback callback, std::int64_t& cookie);
    int merrow_refresh_custom_sync_dir();

    // Blacklist and folder listing.
    int get_sync_dir_list(const std::string& text, merrow_query_callback callback, std::int64_t& cookie);
    int set_sync_dir_blacklist(const std::string& text);
    int get_sync_dir_blacklist(std::string& text);
    int add_sync_dir_blacklist(const std::string& path);
    int delete_sync_dir_blacklist(const std::string& path);
    int is_file_in_sync_dir_blacklist(const std::string& path, bool& in_blacklist);

    // Personal edition's sync folder and flow.
    int set_new_sync_dir_info(const std::string& path, merrow_new_dir_callback callback);
    int change_sync_dir_info(const std::string& current, const std::string& path, merrow_new_dir_callback callback);
    int refresh_flowinfo();

    // Finder menu.
    int set_desktop_alias(bool enable);
    int local_menu_notify(MerrowLocalMenuNotifyType type, const std::string& text);

    // Finder link.
    int enable_overlay_icon();
    int disable_overlay_icon_dir();
    int update_overlay_icon_info();
    void on_file_history(const std::string& event, const IPCBase::Payload& payload);
    void on_file_error_reason(const std::string& event, const IPCBase::Payload& payload);
    // The payload's "path" is a JSON array of local paths to move into the sync root.
    int on_file_move_to_sync_root(const std::string& event, const IPCBase::Payload& payload);
    boost::shared_ptr<IPCOverlayIcon> get_ipc_overlay_icon();
    int set_local_menu_ipc_callback(IpcPostEventFunction post_event, IpcReadValueFunction read_value,
                                    IpcWriteValueFunction write_value);
    // Paths whose next local change is the engine's own, not the user's.
    int add_ignore_merge_file(const std::string& path);
    int remove_ignore_merge_file(const std::string& path);
    bool is_ignore_merge_file(const std::string& path);

    const std::string& sync_root_path() const { return _sync_root_path; }

private:
    // Sends the state report to the host (type 4) after a change; no lock held.
    void report_state();
    // Changes the state under the lock; true when it changed.
    bool change_state(MerrowState state);
    void make_overlay_icon();
    void store_host_callbacks(sync_state_change_callback state, sync_space_used_changed_callback space_used,
                              sync_dir_disappear_callback dir_disappear, sync_dir_status_callback dir_status,
                              boost::shared_ptr<SyncNotify> notify, sync_task_callback task_start,
                              sync_task_callback task_progress, sync_task_callback task_end);
    int send_error_statistic(int error);
    std::int64_t alloc_cookie();
    static std::string status_db_name(const tagSyncDirItem& item);
    // Whether a per-folder engine is current (the engines come with the folder registry).
    bool has_current_engine();

    std::atomic<bool> _diff_sync_allowed{true};
    std::atomic<bool> _in_use{false};
    std::atomic<bool> _info_cleared{false};
    std::string _sync_root_path;

    std::recursive_mutex _state_mutex;
    MerrowState _state = MERROW_STATE_NOT_SYNCING;
    std::int32_t _last_error = 0;
    boost::property_tree::ptree _error_detail;
    std::int64_t _last_full_scan = 0;
    SyncDirMap _sync_dirs;
    bool _sync_enabled = false;
    std::map<int, std::pair<std::int64_t, std::int32_t>> _error_statistics;
    bool _space_switch_pause = false;
    bool _pending_folder = false;
    std::int32_t _conflict_count = 0;
    std::list<std::string> _unusual_paths;
    bool _unusual_confirmed = false;
    std::int32_t _rerun_budget = 1;
    bool _rerun_after_error = false;
    std::atomic<bool> _sync_requested{false};
    std::int32_t _purchase_scene = 11;
    FolderStarter _folder_starter;
    // Head revision per folder key after its last completed run, until the stores keep it.
    std::map<std::string, std::string> _stored_head_revisions;

    boost::shared_ptr<base::AsyncTimer> _regular_timer;
    boost::shared_ptr<base::AsyncTimer> _diff_timer;

    std::mutex _callback_mutex;
    sync_state_change_callback _state_callback = nullptr;
    sync_space_used_changed_callback _space_used_callback = nullptr;
    sync_dir_disappear_callback _dir_disappear_callback = nullptr;
    sync_dir_status_callback _dir_status_callback = nullptr;
    boost::shared_ptr<SyncNotify> _sync_notify;

    boost::recursive_mutex _mutex;
    boost::shared_ptr<IPCOverlayIcon> _overlay_icon;
    bool _overlay_enabled = false;        // under _mutex: the menu observers are registered
    std::set<std::string> _ignore_merge;  // under _mutex
    std::atomic<std::int64_t> _login_time{0};
    std::atomic<std::int64_t> _next_cookie{0};
    std::mutex _host_task_mutex;
    std::map<std::int64_t, merrow_task_item_callback> _host_task_requests;
};

}  // namespace merrow
