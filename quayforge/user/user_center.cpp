#include "quayforge/user/user_center.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/base_processor.h"
#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/timer/async_timer.h"
#include "base/util/setting_accessors.h"
#include "quayforge/user/membership_query_processor.h"
#include "quayforge/user/quota_query_processor.h"
#include "quayforge/utility/peer_managers.h"
#include "quayforge/utility/utility.h"
#include "quayforge/weburl/web_url_manager.h"

base::SafeRefcountObject<user::UserCenter> g_object_user_center;

namespace user {
namespace {

boost::shared_ptr<base::timer::AsyncTimer> make_worker_timer() {
    auto loops = base::messageloop::message_loop_manager();
    auto ios = loops ? loops->get_worker_ios() : nullptr;
    if (!ios) return nullptr;
    return boost::make_shared<base::timer::AsyncTimer>(*ios);
}

using boost::placeholders::_1;
using boost::placeholders::_2;
using boost::placeholders::_3;

}  // namespace

UserCenter::UserCenter() = default;

UserCenter::~UserCenter() = default;

BrowserCode UserCenter::initialize() {
    for (auto* timer : {&membership_query_timer, &quota_query_timer, &diff_refresh_quota_timer,
                        &enterprise_query_timer, &online_timer}) {
        *timer = make_worker_timer();
        if (!BASE_CHECK(*timer)) return 6;
    }
    auto self = shared_from_this();
    base::NotifyCenter::register_event(base::NOTIFY_ACTION_ARRIVED, self);
    base::NotifyCenter::register_event(base::NOTIFY_EVENT_RAISE, self);
    if (auto push = utility::peers::get_push_channel()) {
        const std::int64_t id = push->register_heartbeat(boost::bind(&UserCenter::on_heart_beat, self, _1));
        boost::mutex::scoped_lock lock(_fields);
        heartbeat_observer_id = id;
    }
    change_query_timer = make_worker_timer();
    report_user_timer = make_worker_timer();
    if (!BASE_CHECK(report_user_timer)) return 6;
    boost::mutex::scoped_lock lock(_fields);
    ocr_status = 3;
    video_buy_type = 0;
    app_locked = false;
    change_query_reasons_ = 0;
    return 0;
}

void UserCenter::uninitialize() {
    std::int64_t observer = -1;
    {
        boost::mutex::scoped_lock lock(_fields);
        std::swap(observer, heartbeat_observer_id);
        ocr_status = 3;
    }
    if (observer != -1) {
        if (auto push = utility::peers::get_push_channel()) push->unregister_heartbeat(observer);
    }
    (void)clear_internal_state();
    std::vector<boost::shared_ptr<base::timer::AsyncTimer>> dropped;
    {
        boost::mutex::scoped_lock lock(_fields);
        for (auto* member : {&membership_query_timer, &quota_query_timer, &diff_refresh_quota_timer,
                             &enterprise_query_timer, &online_timer, &change_query_timer, &report_user_timer}) {
            dropped.push_back(*member);
            member->reset();
        }
    }
    for (const auto& dropped_timer : dropped) {
        if (dropped_timer) dropped_timer->cancel();
    }
    dropped.clear();
    auto self = shared_from_this();
    base::NotifyCenter::unregister(base::NOTIFY_ACTION_ARRIVED, self);
    base::NotifyCenter::unregister(base::NOTIFY_EVENT_RAISE, self);
    boost::mutex::scoped_lock lock(_fields);
    video_buy_type = 0;
    app_locked = false;
    change_query_reasons_ = 0;
}

void UserCenter::read_enterprise_upload_default() {
    std::int64_t size = 0;
    if (base::util::get_app_setting_value_by_key("system_limit", "enterprise_upload_file_default_size", size) == 0) {
        boost::mutex::scoped_lock lock(_fields);
        enterprise_upload_file_default_size = size;
    }
}

BrowserCode UserCenter::init_internal_state(const char* space) {
    if (!BASE_CHECK(space != nullptr && *space != '\0')) return 7;
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    const std::int32_t flag = table->get_vip_flag();
    const std::int32_t level = table->get_vip_level();
    {
        boost::mutex::scoped_lock lock(_fields);
        membership_type = flag;
        membership_level = level;
        total_space = used_space = sbox_total_space = sbox_used_space = 0;
    }
    read_enterprise_upload_default();
    {
        boost::mutex::scoped_lock lock(_fields);
        work_card_paid = life_card_paid = entertainment_card_paid = new_vip = listening_notes_vip = false;
        work_card_end_time = life_card_end_time = entertainment_card_end_time = new_vip_end_time =
            listening_notes_vip_end_time = -1;
        enterprise_parallel_download_privilege = false;
        cid = space;
    }
    const std::string open = space;
    BASE_CHECK(query_membership() == 0);
    BASE_CHECK(query_quota() == 0);
    BASE_CHECK(query_enterprise_type(open) == 0);
    BASE_CHECK(query_enterprise_privilege() == 0);
    (void)start_enterprise_query_timer();
    (void)start_membership_query_timer();
    (void)start_quota_query_timer();
    (void)init_online_start_time();
    {
        boost::mutex::scoped_lock lock(_fields);
        batch_upload_switch = false;
        app_locked = false;
        video_buy_type = 0;
    }
    (void)query_ab_config(kAbExperiments);
    (void)init_change_query_config();
    (void)register_cmd_error_callback();
    bool report = false;
    (void)base::util::get_app_setting_value_by_key("system_limit", "enable_report_user", report);
    if (report) {
        BASE_CHECK(report_user() == 0);
        (void)start_report_user_timer();
    }
    return 0;
}

BrowserCode UserCenter::clear_internal_state() {
    base::ProcessorManager::clear();
    for (auto* member : {&membership_query_timer, &quota_query_timer, &diff_refresh_quota_timer,
                         &enterprise_query_timer, &change_query_timer, &report_user_timer}) {
        if (auto armed = timer(*member)) armed->cancel();
    }
    {
        boost::mutex::scoped_lock lock(_fields);
        change_query_cookie = membership_query_cookie = quota_query_cookie = enterprise_type_query_cookie =
            ocr_status_query_cookie = ocr_apply_query_cookie = report_user_cookie =
                enterprise_privilege_query_cookie = -1;
        cid = "0";
        enterprise_type = -1;
        ocr_status = 3;
        app_locked = false;
        enterprise_parallel_download_privilege = false;
        ocr_joined[0].clear();
        ocr_joined[1].clear();
    }
    (void)on_upload_online_log();
    read_enterprise_upload_default();
    {
        boost::mutex::scoped_lock lock(_fields);
        video_resolusion_limited = true;
        video_buy_type = 0;
    }
    (void)unregister_cmd_error_callback();
    return 0;
}

BrowserCode UserCenter::refresh() {
    (void)refresh_by_type(kRefreshMembership | kRefreshQuota | kRefreshEnterpriseType);
    return 0;
}

BrowserCode UserCenter::refresh_by_type(std::int32_t mask) {
    if (mask & kRefreshMembership) BASE_CHECK(query_membership() == 0);
    if (mask & kRefreshQuota) BASE_CHECK(query_quota() == 0);
    if (mask & kRefreshEnterpriseType) BASE_CHECK(query_enterprise_type(cid_copy()) == 0);
    return 0;
}

BrowserCode UserCenter::force_refresh_by_type(std::int32_t mask) {
    if (mask & kRefreshMembership) {
        boost::mutex::scoped_lock lock(_fields);
        force_membership_notify = true;
    }
    (void)refresh_by_type(mask);
    return 0;
}

void UserCenter::on_heart_beat(int code) {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "UserCenter::on_heart_beat error[%d]", code);
    if (code != 0) {
        if (change_query_timer_running()) return;
        if (!utility::is_application_ratio_switch_enable("heartbeat_disconnect_membership_query_percent", false)) {
            return;
        }
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "UserCenter::on_heart_beat start_change_query_timer");
        {
            boost::mutex::scoped_lock lock(_fields);
            change_query_reasons_ |= 1u;
        }
        (void)start_change_query_timer();
        return;
    }
    {
        boost::mutex::scoped_lock lock(_fields);
        change_query_reasons_ &= ~1u;
        if (change_query_reasons_ != 0) return;
    }
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "UserCenter::on_heart_beat strop_change_query_timer");
    (void)stop_change_query_timer();
}

void UserCenter::handle_heart_beat_notify(bool ok) { on_heart_beat(ok ? 0 : 100002); }

std::uint32_t UserCenter::change_query_reasons() {
    boost::mutex::scoped_lock lock(_fields);
    return change_query_reasons_;
}

bool UserCenter::change_query_timer_running() {
    auto armed = timer(change_query_timer);
    return armed && armed->is_running();
}

boost::shared_ptr<base::timer::AsyncTimer> UserCenter::timer(const boost::shared_ptr<base::timer::AsyncTimer>& member) {
    boost::mutex::scoped_lock lock(_fields);
    return member;
}

std::string UserCenter::cid_copy() {
    boost::mutex::scoped_lock lock(_fields);
    return cid;
}

std::string UserCenter::get_cid() { return cid_copy(); }

// The query pattern.

boost::function<BrowserCode(long long, int, const boost::property_tree::ptree&)> UserCenter::bind(
    Completion completion) {
    return boost::bind(completion, shared_from_this(), _1, _2, _3);
}

BrowserCode UserCenter::run_query(std::int64_t UserCenter::*field, const Make& make, void* datum,
                                  std::int64_t* started) {
    long long cookie = 0;
    {
        boost::mutex::scoped_lock lock(_fields);
        if (this->*field != -1) return 0;
        cookie = alloc_cookie();
        this->*field = cookie;
    }
    auto release = [&] {
        boost::mutex::scoped_lock lock(_fields);
        if (this->*field == cookie) this->*field = -1;
    };
    boost::shared_ptr<base::BaseProcessor> processor = make(cookie);
    if (!BASE_CHECK(processor)) {
        release();
        return 6;
    }
    BrowserCode code = insert_processor(cookie, processor, datum);
    if (!BASE_CHECK(code == 0)) {
        release();
        return code;
    }
    if (started != nullptr) *started = cookie;
    code = processor->start();
    if (!BASE_CHECK(code == 0)) {
        (void)remove_processor(cookie);
        release();
        return code;
    }
    return 0;
}

// The kind is free again before its processor leaves the table: whoever sees the table
// empty can start the next query of the kind.
void UserCenter::finish_query(std::int64_t UserCenter::*field, long long cookie) {
    {
        boost::mutex::scoped_lock lock(_fields);
        if (this->*field == cookie) this->*field = -1;
    }
    (void)remove_processor(cookie);
}

// Timers.

BrowserCode UserCenter::start_repeating(const boost::shared_ptr<base::timer::AsyncTimer>& timer, const char* key,
                                        std::int64_t default_seconds, void (UserCenter::*callback)()) {
    if (!BASE_CHECK(timer)) return 5;
    std::int64_t seconds = default_seconds;
    (void)base::util::get_app_setting_value_by_key("system_limit", key, seconds);
    if (seconds < 1) seconds = default_seconds;
    const std::int64_t ms = std::min<std::int64_t>(seconds * 1000, INT32_MAX);
    (void)timer->start(static_cast<int>(ms), true, boost::bind(callback, shared_from_this()));
    return 0;
}

BrowserCode UserCenter::cancel(const boost::shared_ptr<base::timer::AsyncTimer>& timer) {
    if (!timer) return 5;
    (void)timer->cancel();
    return 0;
}

BrowserCode UserCenter::start_membership_query_timer() {
    const std::string space = cid_copy();
    if (space.empty() || space == "0") return 5;
    return start_repeating(timer(membership_query_timer), "membershipcache_valid_interval", 43200,
                           &UserCenter::on_query_mebership_timer);
}

BrowserCode UserCenter::start_quota_query_timer() {
    return start_repeating(timer(quota_query_timer), "quotacache_valid_interval", 900,
                           &UserCenter::on_query_quota_timer);
}

BrowserCode UserCenter::start_diff_refresh_quota_timer() {
    auto armed = timer(diff_refresh_quota_timer);
    if (!armed) return 5;
    (void)armed->cancel();
    (void)armed->start(2000, false, boost::bind(&UserCenter::on_diff_refresh_quota_timer, shared_from_this()));
    return 0;
}

BrowserCode UserCenter::stop_membership_query_timer() { return cancel(timer(membership_query_timer)); }
BrowserCode UserCenter::stop_quota_query_timer() { return cancel(timer(quota_query_timer)); }
BrowserCode UserCenter::stop_diff_refresh_quota_timer() { return cancel(timer(diff_refresh_quota_timer)); }
BrowserCode UserCenter::stop_change_query_timer() { return cancel(timer(change_query_timer)); }

void UserCenter::on_query_mebership_timer() { (void)query_membership(); }
void UserCenter::on_query_quota_timer() { (void)query_quota(); }
void UserCenter::on_diff_refresh_quota_timer() { (void)query_quota(); }

BrowserCode UserCenter::query_membership() {
    auto completion = bind(&UserCenter::on_query_membership_return);
    return run_query(&UserCenter::membership_query_cookie, [completion](long long cookie) {
        return boost::static_pointer_cast<base::BaseProcessor>(
            boost::make_shared<MembershipQueryProcessor>(cookie, completion));
    });
}

BrowserCode UserCenter::query_quota() {
    auto completion = bind(&UserCenter::on_query_quota_return);
    return run_query(&UserCenter::quota_query_cookie, [completion](long long cookie) {
        return boost::static_pointer_cast<base::BaseProcessor>(
            boost::make_shared<QuotaQueryProcessor>(cookie, completion));
    });
}

}  // namespace user
