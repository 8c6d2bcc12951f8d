// The membership change query, the AB configuration and the OCR search service.
#include <vector>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/base_processor.h"
#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/timer/async_timer.h"
#include "base/util/setting_accessors.h"
#include "quayforge/user/ab_config_processor.h"
#include "quayforge/user/account_json.h"
#include "quayforge/user/membership_change_query_processor.h"
#include "quayforge/user/ocr_search_user_info_processor.h"
#include "quayforge/user/user_center.h"
#include "quayforge/utility/peer_managers.h"

namespace user {
namespace {

constexpr std::int32_t kMinChangeInterval = 30;

}  // namespace

BrowserCode UserCenter::init_change_query_config() {
    std::int32_t interval = 30;
    (void)base::util::get_app_setting_value_by_key("application", "membership_change_query_interval", interval);
    if (interval < kMinChangeInterval) {
        internal_log(LOG_WARNING, BASE_LOG_TAGS, "membership_change_query_interval: %d is less than min interval: %d",
                     interval, kMinChangeInterval);
        interval = kMinChangeInterval;
    }
    bool enabled = false;
    const bool present =
        base::util::get_app_setting_value_by_key("application", "enable_membership_change_query", enabled) == 0;
    boost::mutex::scoped_lock lock(_fields);
    change_query_interval = interval;
    if (present) should_query = enabled;
    return 0;
}

BrowserCode UserCenter::change_query() {
    {
        boost::mutex::scoped_lock lock(_fields);
        if (!should_query) return 0;
        const std::int64_t now = wall_seconds();
        if (membership_type == kMemberSvip || now - last_change_query_time <= change_query_interval) return 0;
        last_change_query_time = now;
    }
    return change_query_internal();
}

BrowserCode UserCenter::change_query_internal() {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "UserCenter::change_query_internal");
    return start_change_query();
}

BrowserCode UserCenter::start_change_query() {
    auto completion = bind(&UserCenter::on_change_query_return);
    return run_query(&UserCenter::change_query_cookie, [completion](long long cookie) {
        return boost::static_pointer_cast<base::BaseProcessor>(
            boost::make_shared<ChangeQueryProcessor>(cookie, completion));
    });
}

BrowserCode UserCenter::start_change_query_timer() {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "UserCenter::start_change_query_timer");
    std::int32_t interval = 30;
    {
        boost::mutex::scoped_lock lock(_fields);
        if (!should_query) return 0;
        interval = change_query_interval;
    }
    auto armed = timer(change_query_timer);
    if (!BASE_CHECK(armed)) return 5;
    (void)armed->start(interval * 1000, true, boost::bind(&UserCenter::on_change_query_timer, shared_from_this()));
    return 0;
}

void UserCenter::on_change_query_timer() {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "UserCenter::on_change_query_timer");
    if (is_should_query()) (void)change_query_internal();
}

// Each named change is served by its own bit: membership and quota refresh, the two coupon
// tickets as their events.
BrowserCode UserCenter::on_change_query_return(long long cookie, int error,
                                               const boost::property_tree::ptree& result) {
    if (error == 0) {
        std::int32_t mask = 0;
        if (!read_int32(result, "change_type", mask)) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "MembershipChangeQueryMgr::on_change_query_return exception[%s]",
                         "no integer change_type");
        } else {
            if (mask & kChangeSaveTicket) (void)refresh_save_ticket_status();
            if (mask & kChangeUnzipTicket) (void)refresh_unzip_ticket_status();
            const std::int32_t refresh = mask & (kChangeMembership | kChangeQuota);
            if (refresh != 0) (void)refresh_by_type(refresh);
        }
    }
    finish_query(&UserCenter::change_query_cookie, cookie);
    return 0;
}

// AB configuration: no in-flight guard, every call sends.
BrowserCode UserCenter::query_ab_config(AbConfigType type) {
    const long long cookie = alloc_cookie();
    auto processor = boost::make_shared<ABConfigProcessor>(type, cookie, bind(&UserCenter::on_query_ab_config_return));
    BrowserCode code = insert_processor(cookie, processor, nullptr);
    if (!BASE_CHECK(code == 0)) return code;
    code = processor->start();
    if (!BASE_CHECK(code == 0)) {
        (void)remove_processor(cookie);
        return code;
    }
    return 0;
}

BrowserCode UserCenter::on_query_ab_config_return(long long cookie, int error,
                                                  const boost::property_tree::ptree& result) {
    {
        boost::mutex::scoped_lock lock(_fields);
        video_buy_type = 0;
    }
    BrowserCode answer = 0;
    if (error == 0) {
        std::int32_t type = 0;
        if (!read_int32(result, "config_type", type)) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "UserCenter::on_query_ab_config_return error [%s]",
                         "no integer config_type");
            answer = 1;
        } else {
            bool voucher = false;
            if (type == kAbExperiments && read_bool(result, "show_video_voucher", voucher)) {
                boost::mutex::scoped_lock lock(_fields);
                video_buy_type = voucher ? 1 : 0;
            }
            (void)update_batch_upload_ab_test_switch(result);
        }
    }
    (void)remove_processor(cookie);
    return answer;
}

BrowserCode UserCenter::update_batch_upload_ab_test_switch(const boost::property_tree::ptree& result) {
    std::int32_t value = 0;
    (void)parse_common_abtest_config(result, "commonabconfig_batchupload", value);
    const bool on = value == 1;
    bool changed = false;
    std::int32_t membership = 0;
    {
        boost::mutex::scoped_lock lock(_fields);
        changed = batch_upload_switch != on;
        batch_upload_switch = on;
        membership = membership_type;
    }
    auto adapter = utility::peers::get_upload_adapter();
    if (changed && adapter) {
        base::messageloop::post_worker_task([adapter, membership] { (void)adapter->member_ship_change(membership); });
    }
    return 0;
}

BrowserCode UserCenter::parse_common_abtest_config(const boost::property_tree::ptree& result, const std::string& name,
                                                   std::int32_t& value) {
    boost::property_tree::ptree::path_type path("commonabconfig_abtest/" + name + "/switch", '/');
    const auto child = result.get_child_optional(path);
    std::int32_t read = 0;
    boost::property_tree::ptree holder;
    if (child) holder.put_child("v", *child);
    if (!child || !read_int32(holder, "v", read)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "UserCenter::parse_common_abtest_config error [%s]",
                     ("no integer switch of " + name).c_str());
        return 1;
    }
    value = read;
    return 0;
}

// OCR search service.

BrowserCode UserCenter::refresh_ocr_search_service(std::int64_t* cookie, OcrCallback callback) {
    return start_ocr(kOcrStatus, cookie, callback);
}

BrowserCode UserCenter::apply_ocr_search_service(std::int64_t* cookie, OcrCallback callback) {
    return start_ocr(kOcrApply, cookie, callback);
}

// A call of a kind already in flight joins that request: it gets its cookie and, when it
// gave a callback, the same answer.
BrowserCode UserCenter::start_ocr(OCRSearchQueryType type, std::int64_t* cookie, OcrCallback callback) {
    if (!BASE_CHECK(cookie != nullptr)) return 7;
    std::int64_t UserCenter::*field =
        type == kOcrStatus ? &UserCenter::ocr_status_query_cookie : &UserCenter::ocr_apply_query_cookie;
    {
        boost::mutex::scoped_lock lock(_fields);
        if (this->*field != -1) {
            *cookie = this->*field;
            if (callback != nullptr) ocr_joined[type == kOcrStatus ? 0 : 1].push_back(callback);
            return 0;
        }
    }
    auto completion = bind(type == kOcrStatus ? &UserCenter::on_query_ocr_search_status_return
                                              : &UserCenter::on_ocr_search_apply_return);
    std::int64_t started = -1;
    const BrowserCode code = run_query(
        field,
        [completion, type](long long id) {
            auto processor = boost::make_shared<OcrSearchUserInfoProcessor>(id, completion);
            (void)processor->init(type);
            return boost::static_pointer_cast<base::BaseProcessor>(processor);
        },
        reinterpret_cast<void*>(callback), &started);
    if (code == 0 && started != -1) *cookie = started;
    return code;
}

BrowserCode UserCenter::call_ocr_callback(long long cookie, int error, const boost::property_tree::ptree& result,
                                          int kind) {
    std::vector<OcrCallback> callbacks;
    void* datum = nullptr;
    BrowserCode answer = 0;
    if (get_callback(cookie, &datum) == 0 && datum != nullptr) {
        callbacks.push_back(reinterpret_cast<OcrCallback>(datum));
    } else {
        BASE_CHECK(false);
        answer = 2;
    }
    {
        boost::mutex::scoped_lock lock(_fields);
        callbacks.insert(callbacks.end(), ocr_joined[kind].begin(), ocr_joined[kind].end());
        ocr_joined[kind].clear();
    }
    const std::string text = json_text(result);
    for (OcrCallback callback : callbacks) callback(cookie, error, text.c_str());
    return answer;
}

BrowserCode UserCenter::on_query_ocr_search_status_return(long long cookie, int error,
                                                          const boost::property_tree::ptree& result) {
    {
        boost::mutex::scoped_lock lock(_fields);
        if (!BASE_CHECK(cookie == ocr_status_query_cookie)) return 2;
        ocr_status_query_cookie = -1;
    }
    BrowserCode answer = 2;
    if (error == 0) {
        std::int32_t status = 0;
        if (read_int32(result, "status", status)) {
            boost::mutex::scoped_lock lock(_fields);
            ocr_status = status;
            answer = 0;
        } else {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "UserCenter::on_query_ocr_search_status_return exception[%s]",
                         "no integer status");
        }
    }
    if (call_ocr_callback(cookie, error, result, 0) != 0) answer = 2;
    (void)remove_processor(cookie);
    return answer;
}

BrowserCode UserCenter::on_ocr_search_apply_return(long long cookie, int error,
                                                   const boost::property_tree::ptree& result) {
    {
        boost::mutex::scoped_lock lock(_fields);
        if (!BASE_CHECK(cookie == ocr_apply_query_cookie)) return 2;
        ocr_apply_query_cookie = -1;
    }
    BrowserCode answer = 2;
    if (error == 0) {
        std::int64_t own = 0;
        (void)refresh_ocr_search_service(&own, nullptr);
        answer = 0;
    }
    if (call_ocr_callback(cookie, error, result, 1) != 0) answer = 2;
    (void)remove_processor(cookie);
    return answer;
}

}  // namespace user
