#include "quayforge/user/report_user_processor.h"

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "quayforge/user/account_json.h"
#include "quayforge/user/reply_frame.h"
#include "quayforge/weburl/web_url_manager.h"

namespace user {
namespace {

constexpr const char* kName = "ReportUserProcessor";

}  // namespace

ReportUserProcessor::ReportUserProcessor(long long cookie, Callback callback)
    : BaseProcessor(cookie, std::move(callback)) {}

BrowserCode ReportUserProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    return table->get_report_user_url(url);
}

BrowserCode ReportUserProcessor::get_param(std::string& body) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    body = "timestamp=" + std::to_string(table->get_current_sys_time()) + "&action=pc_unilirrapemmet_login";
    return 0;
}

int ReportUserProcessor::get_invalid_response_error() { return 99998; }

bool ReportUserProcessor::is_ok_error_code(int code) { return code == 0; }

BrowserCode ReportUserProcessor::process_request_complete(int, HttpTaskResult result, int http_status, int network_code,
                                                          int local_code, std::string body, int* error) {
    const auto on_success = [&]() -> bool {
        boost::property_tree::ptree reply;
        std::string why;
        if (!read_json(body, reply, why)) {
            *error = 99998;
            log_parse_exception(kName, body, why);
            return false;
        }
        *error = 0;
        boost::property_tree::ptree tree;
        on_processor_complete(0, tree);
        return true;
    };
    return complete_reply({kName, "error_code", 99998}, result, http_status, network_code, local_code, _cookie, body,
                          error, on_success);
}

}  // namespace user
