// The user report and the online-time log.
#include <ctime>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/base_processor.h"
#include "base/internal_log.h"
#include "base/sdk/sdk_kallun.h"
#include "base/timer/async_timer.h"
#include "base/util/random_values.h"
#include "quayforge/user/account_json.h"
#include "quayforge/user/report_user_processor.h"
#include "quayforge/user/user_center.h"

namespace user {
namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kCutSeconds = 23 * 3600 + 55 * 60;

// Local date and time of the kernel's clock, counted as if it were UTC.
std::int64_t local_now() {
    const std::time_t now = static_cast<std::time_t>(wall_seconds());
    std::tm local = {};
    if (localtime_r(&now, &local) == nullptr) throw std::runtime_error("localtime failed");
    return static_cast<std::int64_t>(timegm(&local));
}

std::string format_local(std::int64_t seconds) {
    const std::time_t value = static_cast<std::time_t>(seconds);
    std::tm parts = {};
    if (gmtime_r(&value, &parts) == nullptr) return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::int64_t day_of(std::int64_t seconds) { return seconds >= 0 ? seconds / kDay : (seconds - kDay + 1) / kDay; }

}  // namespace

BrowserCode UserCenter::report_user() {
    auto completion = bind(&UserCenter::on_report_user_return);
    return run_query(&UserCenter::report_user_cookie, [completion](long long cookie) {
        return boost::static_pointer_cast<base::BaseProcessor>(
            boost::make_shared<ReportUserProcessor>(cookie, completion));
    });
}

BrowserCode UserCenter::start_report_user_timer() {
    return start_repeating(timer(report_user_timer), "report_user_interval", 21600, &UserCenter::on_report_user_timer);
}

BrowserCode UserCenter::stop_report_user_timer() { return cancel(timer(report_user_timer)); }

void UserCenter::on_report_user_timer() { (void)report_user(); }

BrowserCode UserCenter::on_report_user_return(long long cookie, int error, const boost::property_tree::ptree&) {
    if (error != 0) internal_log(LOG_ERROR, BASE_LOG_TAGS, "UserCenter::on_report_user_return fail[%d]", error);
    finish_query(&UserCenter::report_user_cookie, cookie);
    return 0;
}

BrowserCode UserCenter::init_online_start_time() {
    try {
        const std::int64_t now = local_now();
        {
            boost::mutex::scoped_lock lock(_fields);
            online_start_time = now;
        }
        (void)start_online_timer();
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "UserCenter::init_online_start_time exception[%s]", e.what());
    }
    return 0;
}

BrowserCode UserCenter::start_online_timer() {
    try {
        const std::int64_t now = local_now();
        const std::int64_t cut = day_of(now) * kDay + kCutSeconds;
        std::int64_t delay_ms = kDay * 1000;
        if (cut - now >= 1) {
            // The random part keeps every client from reporting in the same second.
            const std::int64_t spread = base::util::get_range_rand(-1, 298);
            delay_ms = (cut - now + spread) * 1000;
        }
        auto armed = timer(online_timer);
        if (!BASE_CHECK(armed)) return 5;
        (void)armed->cancel();
        (void)armed->start(static_cast<int>(delay_ms), true,
                                  boost::bind(&UserCenter::on_online_tick, shared_from_this()));
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "UserCenter::start_online_timer exception[%s]", e.what());
    }
    return 0;
}

void UserCenter::on_online_tick() { (void)on_upload_online_log_timer(); }

BrowserCode UserCenter::on_upload_online_log_timer() {
    (void)on_upload_online_log();
    (void)init_online_start_time();
    return 0;
}

BrowserCode UserCenter::on_upload_online_log() {
    try {
        std::int64_t start = 0;
        {
            boost::mutex::scoped_lock lock(_fields);
            start = online_start_time;
        }
        if (start > 0) {
            const std::int64_t now = local_now();
            if (day_of(start) != day_of(now)) start = day_of(now) * kDay;
            {
                boost::mutex::scoped_lock lock(_fields);
                online_start_time = start;
            }
            if (!BASE_CHECK(now >= start)) return 1;
            const std::string from = format_local(start);
            const std::string to = format_local(now);
            if (!BASE_CHECK(!from.empty() && !to.empty())) return 1;
            const std::string line = "op=user_login_online@#type=online_time@#online_start_time=" + from +
                                     "@#online_end_time=" + to;
            (void)sdk::sdk_kallun_log(LOG_NOTICE, "user_statistic::opstat", line.c_str(), "");
        }
        {
            boost::mutex::scoped_lock lock(_fields);
            online_start_time = 0;
        }
        if (auto armed = timer(online_timer)) (void)armed->cancel();
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "UserCenter::on_upload_online_log exception[%s]", e.what());
    }
    return 0;
}

BrowserCode UserCenter::stop_online_timer() { return cancel(timer(online_timer)); }

}  // namespace user
