#include "quayforge/enterprise/processor/enterprise_file_permit_processor.h"

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "quayforge/user/account_json.h"
#include "quayforge/user/reply_frame.h"
#include "quayforge/weburl/web_url_manager.h"

namespace enterprise {
namespace {

constexpr const char* kName = "EnterpriseFilePermitProcessor";

}  // namespace

EnterpriseFilePermitProcessor::EnterpriseFilePermitProcessor(long long cookie, Callback callback)
    : BaseProcessor(cookie, std::move(callback)) {}

BrowserCode EnterpriseFilePermitProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    return table->get_enterprise_file_permit_conflict_info_url(url);
}

BrowserCode EnterpriseFilePermitProcessor::get_param(std::string& body) {
    body.clear();
    return 0;
}

BrowserCode EnterpriseFilePermitProcessor::process_request_complete(int, HttpTaskResult result, int http_status,
                                                                    int network_code, int local_code,
                                                                    std::string body, int* error) {
    if (!BASE_CHECK(error != nullptr)) return 7;
    *error = 99999;
    if (result == HTTP_TASK_RESULT_CANCELLED) {
        *error = 1000000;
    } else if (result == HTTP_TASK_RESULT_FAILED) {
        *error = user::error_reply_code(kName, body, "errno", 99998);
    } else if (result == HTTP_TASK_RESULT_SUCCESS) {
        user::log_reply(kName, body);
        boost::property_tree::ptree reply;
        std::string why;
        if (user::read_json(body, reply, why) && user::read_int32(reply, "errno", *error)) {
            if (*error != 0) {
                internal_log(LOG_ERROR, BASE_LOG_TAGS, "EnterpriseFilePermitProcessor server return error: %d", *error);
                return 0;
            }
            on_processor_complete(0, reply);
            return 0;
        }
        *error = 99998;
        user::log_parse_exception(kName, body, why.empty() ? "no integer errno" : why);
    }
    user::log_fail(kName, *error, result, http_status, network_code, local_code, _cookie);
    return 0;
}

}  // namespace enterprise
