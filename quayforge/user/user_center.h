#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "base/browser_code.h"
#include "base/notify_center.h"
#include "base/processor_manager.h"
#include "base/safe_refcount_object.h"

namespace base {
class BaseProcessor;
namespace timer {
class AsyncTimer;
}  // namespace timer
}  // namespace base

namespace user {

enum UserMemberType : std::int32_t { kMemberNone = 0, kMemberVip = 1, kMemberSvip = 2 };

// Bits of the refresh mask.
enum RefreshMask : std::int32_t { kRefreshMembership = 1, kRefreshQuota = 2, kRefreshEnterpriseType = 4 };

enum AbConfigType : std::int32_t { kAbNorthstar = 1, kAbGuide = 2, kAbSid1703 = 3, kAbExperiments = 4, kAbSid98787 = 5 };

enum OCRSearchQueryType : std::int32_t { kOcrNone = 0, kOcrStatus = 1, kOcrApply = 2 };

// The host's OCR service callback: cookie, error, JSON text valid during the call.
using OcrCallback = void (*)(std::int64_t cookie, int error, const char* json);

// The kernel's one view of the signed-in account: membership and privilege cards, quota and
// upload limits, the open space's enterprise type, role and privileges, kept fresh by timers,
// push notices, transfer events and requests.
//
// Threads: login, logout, space switch and refresh on the caller's thread; timers, push
// notices and raised events on the worker loop; request completions on the network loop.
// Every account field is read and written under _fields, which is never held while calling
// another manager, the host or a processor. Each kind of query has one request in flight at
// most (its cookie field, -1 when idle).
class UserCenter : private boost::noncopyable,
                   public boost::enable_shared_from_this<UserCenter>,
                   public base::ProcessorManager,
                   public base::NotifyCenter {
public:
    UserCenter();
    ~UserCenter() override;

    // Lifecycle.
    BrowserCode initialize();
    void uninitialize();
    BrowserCode init_internal_state(const char* cid);
    BrowserCode clear_internal_state() override;
    BrowserCode refresh();
    BrowserCode refresh_by_type(std::int32_t mask);
    BrowserCode force_refresh_by_type(std::int32_t mask);
    void on_heart_beat(int code);
    void handle_heart_beat_notify(bool ok);

    // Timers of the account.
    BrowserCode start_membership_query_timer();
    BrowserCode start_quota_query_timer();
    BrowserCode start_diff_refresh_quota_timer();
    BrowserCode stop_membership_query_timer();
    BrowserCode stop_quota_query_timer();
    BrowserCode stop_diff_refresh_quota_timer();
    BrowserCode stop_change_query_timer();
    void on_query_mebership_timer();
    void on_query_quota_timer();
    void on_diff_refresh_quota_timer();

    // Membership.
    BrowserCode query_membership();
    BrowserCode on_query_membership_return(long long cookie, int error, const boost::property_tree::ptree& result);
    std::int32_t get_membership_type();
    std::int32_t get_membership_level();
    bool get_work_card_paid();
    bool get_life_card_paid();
    bool get_entertainment_card_paid();
    bool get_new_vip();
    bool get_listening_notes_vip();
    bool is_video_resolusion_limited();
    std::int32_t get_video_buy_type();

    // Quota and upload limits.
    BrowserCode query_quota();
    BrowserCode on_query_quota_return(long long cookie, int error, const boost::property_tree::ptree& result);
    BrowserCode get_space_info(std::int64_t* total, std::int64_t* used, std::int64_t* sbox_total,
                               std::int64_t* sbox_used);
    BrowserCode get_upload_file_max_size(std::int64_t* size);
    std::int32_t get_upload_file_max_count();
    std::int32_t get_upload_max_channel_count();
    std::int32_t get_upload_min_channel_count();

    // Push notices, raised events and transfer command errors.
    BrowserCode action_arrived(const std::string& text) override;
    void try_parse_member_message(const std::string& text);
    void try_parse_login_message(const std::string& text);
    void try_parse_ai_collect_message(const std::string& text);
    void try_parse_file_diff_message(const std::string& text);
    BrowserCode refresh_unzip_ticket_status();
    BrowserCode refresh_save_ticket_status();
    BrowserCode event_raise(int type, const boost::property_tree::ptree& content) override;
    BrowserCode register_cmd_error_callback();
    BrowserCode unregister_cmd_error_callback();
    BrowserCode up_down_cmd_error_msg_arrived(bool is_download, const boost::property_tree::ptree& error);
    bool is_app_locked();
    void set_app_locked(bool locked);
    BrowserCode refresh_lock_setting();
    BrowserCode report_login_info_to_imgviewer();

    // Enterprise identity and privileges.
    BrowserCode query_enterprise_type(const std::string& cid);
    BrowserCode query_enterprise_privilege();
    BrowserCode start_enterprise_query_timer();
    BrowserCode stop_enterprise_query_timer();
    BrowserCode on_query_enterprice_timer();
    void on_enterprise_query_tick();
    BrowserCode set_enterprise_info(const char* json);
    std::int32_t get_entertprise_type();
    bool is_user_space();
    std::string get_cid();
    std::int32_t get_user_role();
    std::int32_t get_enterprise_backup_privilege();
    bool get_enterprise_parallel_download_privilege();
    BrowserCode on_query_enterprise_type_return(long long cookie, int error, const boost::property_tree::ptree& result);
    BrowserCode on_query_enterprise_privilege_return(long long cookie, int error,
                                                     const boost::property_tree::ptree& result);

    // Membership change query.
    BrowserCode init_change_query_config();
    bool is_should_query();
    BrowserCode change_query();
    BrowserCode change_query_internal();
    BrowserCode start_change_query();
    BrowserCode start_change_query_timer();
    void on_change_query_timer();
    BrowserCode on_change_query_return(long long cookie, int error, const boost::property_tree::ptree& result);

    // AB configuration.
    BrowserCode query_ab_config(AbConfigType type);
    BrowserCode on_query_ab_config_return(long long cookie, int error, const boost::property_tree::ptree& result);
    BrowserCode update_batch_upload_ab_test_switch(const boost::property_tree::ptree& result);
    BrowserCode parse_common_abtest_config(const boost::property_tree::ptree& result, const std::string& name,
                                           std::int32_t& value);

    // OCR search service.
    BrowserCode refresh_ocr_search_service(std::int64_t* cookie, OcrCallback callback);
    BrowserCode apply_ocr_search_service(std::int64_t* cookie, OcrCallback callback);
    BrowserCode on_query_ocr_search_status_return(long long cookie, int error,
                                                  const boost::property_tree::ptree& result);
    BrowserCode on_ocr_search_apply_return(long long cookie, int error, const boost::property_tree::ptree& result);
    std::int32_t get_ocr_status();

    // User report and online-time log.
    BrowserCode report_user();
    BrowserCode start_report_user_timer();
    BrowserCode stop_report_user_timer();
    void on_report_user_timer();
    BrowserCode on_report_user_return(long long cookie, int error, const boost::property_tree::ptree& result);
    BrowserCode init_online_start_time();
    BrowserCode start_online_timer();
    BrowserCode on_upload_online_log_timer();
    BrowserCode on_upload_online_log();
    BrowserCode stop_online_timer();
    void on_online_tick();

    // The change-query reasons: bit 0 heartbeat lost, bit 1 transfers running.
    std::uint32_t change_query_reasons();
    bool change_query_timer_running();

private:
    using Completion = BrowserCode (UserCenter::*)(long long, int, const boost::property_tree::ptree&);
    using Make = boost::function<boost::shared_ptr<base::BaseProcessor>(long long)>;

    // The query pattern: one in flight per cookie field, registered before it starts.
    BrowserCode run_query(std::int64_t UserCenter::*field, const Make& make, void* datum = nullptr,
                          std::int64_t* started = nullptr);
    // Releases the processor and the kind's cookie field (when it still holds the cookie).
    void finish_query(std::int64_t UserCenter::*field, long long cookie);
    boost::function<BrowserCode(long long, int, const boost::property_tree::ptree&)> bind(Completion completion);
    BrowserCode start_repeating(const boost::shared_ptr<base::timer::AsyncTimer>& timer, const char* key,
                                std::int64_t default_seconds, void (UserCenter::*callback)());
    static BrowserCode cancel(const boost::shared_ptr<base::timer::AsyncTimer>& timer);
    // A copy of a timer member: hooks may still run while uninitialize drops the timers.
    boost::shared_ptr<base::timer::AsyncTimer> timer(const boost::shared_ptr<base::timer::AsyncTimer>& member);
    std::string cid_copy();
    void read_enterprise_upload_default();
    BrowserCode start_ocr(OCRSearchQueryType type, std::int64_t* cookie, OcrCallback callback);
    BrowserCode call_ocr_callback(long long cookie, int error, const boost::property_tree::ptree& result, int kind);
    void apply_membership_levels(const boost::property_tree::ptree& result);
    void apply_privilege_cards(const boost::property_tree::ptree& result);

    boost::mutex _fields;

    boost::shared_ptr<base::timer::AsyncTimer> membership_query_timer;
    boost::shared_ptr<base::timer::AsyncTimer> quota_query_timer;
    boost::shared_ptr<base::timer::AsyncTimer> diff_refresh_quota_timer;
    boost::shared_ptr<base::timer::AsyncTimer> enterprise_query_timer;
    boost::shared_ptr<base::timer::AsyncTimer> online_timer;
    boost::shared_ptr<base::timer::AsyncTimer> report_user_timer;
    std::int32_t membership_type = 0;
    std::int32_t membership_level = 0;
    std::int32_t enterprise_type = -1;
    std::int64_t membership_query_cookie = -1;
    std::int64_t quota_query_cookie = -1;
    std::int64_t enterprise_type_query_cookie = -1;
    std::int64_t ocr_status_query_cookie = -1;
    std::int64_t ocr_apply_query_cookie = -1;
    std::int64_t report_user_cookie = -1;
    std::int64_t total_space = 0;
    std::int64_t used_space = 0;
    std::int64_t sbox_total_space = 0;
    std::int64_t sbox_used_space = 0;
    std::int64_t online_start_time = 0;
    bool work_card_paid = false;
    bool life_card_paid = false;
    bool entertainment_card_paid = false;
    bool new_vip = false;
    bool listening_notes_vip = false;
    std::int64_t work_card_end_time = -1;
    std::int64_t life_card_end_time = -1;
    std::int64_t entertainment_card_end_time = -1;
    std::int64_t new_vip_end_time = -1;
    std::int64_t listening_notes_vip_end_time = -1;
    std::string cid = "0";
    std::int32_t user_role = 0;
    std::int32_t ocr_status = 3;
    bool app_locked = false;
    std::int64_t enterprise_privilege_query_cookie = -1;
    std::int64_t enterprise_upload_file_default_size = 10737418240LL;
    bool video_resolusion_limited = true;
    std::int32_t video_buy_type = 0;
    std::int64_t change_query_cookie = -1;
    std::int64_t last_change_query_time = 0;
    std::int32_t change_query_interval = 30;
    bool should_query = false;
    boost::shared_ptr<base::timer::AsyncTimer> change_query_timer;
    std::int64_t cmd_error_callback_id = -1;
    bool force_membership_notify = false;
    std::uint32_t change_query_reasons_ = 0;
    std::int32_t enterprise_backup_privilege = 0;
    bool batch_upload_switch = false;
    bool enterprise_parallel_download_privilege = false;
    std::int32_t enterprise_package_types[4] = {14, 18, 47, 56};
    // Callers that joined an OCR request in flight (status, apply).
    std::vector<OcrCallback> ocr_joined[2];
    // The push channel's id for the heartbeat observer, -1 none.
    std::int64_t heartbeat_observer_id = -1;
};

}  // namespace user

extern base::SafeRefcountObject<user::UserCenter> g_object_user_center;
