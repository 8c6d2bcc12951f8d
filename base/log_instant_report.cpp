#include "base/log_instant_report.h"

#include "base/internal_log.h"
#include "base/platform/platform_time.h"
#include "base/sdk/sdk_kallun.h"

namespace {

constexpr std::uint64_t kOneDay = 86400;

int report_span(std::uint64_t now, std::uint64_t span) {
    return sdk::sdk_kallun_log_instant_report(now - span, now, &log_instant_report_callback) == 0 ? 0 : 2;
}

}  // namespace

int log_instant_report() {
    return report_span(static_cast<std::uint64_t>(base::platform::get_current_time()), kOneDay);
}

int log_instant_report_by_kallun(std::uint64_t span) {
    const std::uint64_t now = static_cast<std::uint64_t>(base::platform::get_current_time());
    if (now <= span) {
        return 1;
    }
    return report_span(now, span);
}

int log_instant_report_callback(int curl_code, int server_code, int http_code, const char* response) {
    const char* text = response != nullptr ? response : "";
    if (curl_code == 0 && http_code == 200) {
        internal_log(LOG_NOTICE, BASE_LOG_TAGS,
                     "upload log instant report succeed, curl_code[%d], server_code[%d], http_code[%d], response[%s]",
                     curl_code, server_code, http_code, text);
    } else {
        internal_log(LOG_ERROR, BASE_LOG_TAGS,
                     "upload log instant report failed, curl_code[%d], server_code[%d], http_code[%d], response[%s]",
                     curl_code, server_code, http_code, text);
    }
    return 0;
}
