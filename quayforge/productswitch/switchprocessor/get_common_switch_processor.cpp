#include "quayforge/productswitch/switchprocessor/get_common_switch_processor.h"

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "quayforge/productswitch/switchprocessor/common_switch_bits.h"
#include "quayforge/user/account_json.h"
#include "quayforge/user/reply_frame.h"
#include "quayforge/weburl/web_url_manager.h"

namespace productswitch {
namespace {

constexpr const char* kName = "GetCommonSwitchProcessor";

}  // namespace

GetCommonSwitchProcessor::GetCommonSwitchProcessor(long long cookie, Callback callback)
    : BaseProcessor(cookie, std::move(callback)) {}

BrowserCode GetCommonSwitchProcessor::init(std::int32_t type) {
    _type = type;
    return 0;
}

BrowserCode GetCommonSwitchProcessor::get_extra_data(boost::property_tree::ptree& result) {
    result.put("type", _type);
    return 0;
}

BrowserCode GetCommonSwitchProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 1;
    const SwitchBits bits = get_bits_of(_type);
    const BrowserCode code =
        table->get_product_common_get_switch_url(_retry_count, _http_code, _network_code, bits.segment, bits.value, url);
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "GetCommonSwitchProcessor::get_url seg=%d switch=%d", bits.segment,
                 bits.value);
    return code;
}

BrowserCode GetCommonSwitchProcessor::process_request_complete(int, HttpTaskResult result, int http_status,
                                                               int network_code, int local_code, std::string body,
                                                               int* error) {
    if (!BASE_CHECK(error != nullptr)) return 7;
    *error = 99999;
    if (result == HTTP_TASK_RESULT_CANCELLED) {
        *error = 1000000;
    } else if (result == HTTP_TASK_RESULT_FAILED) {
        *error = user::error_reply_code(kName, body, "error_code", 99998);
    } else if (result == HTTP_TASK_RESULT_SUCCESS) {
        user::log_reply(kName, body);
        boost::property_tree::ptree reply;
        std::string why;
        const bool read = user::read_json(body, reply, why);
        const auto list = read ? reply.get_child_optional("list") : boost::none;
        if (read && user::read_int32(reply, "errno", *error) && list) {
            if (*error != 0) {
                user::log_fail(kName, *error, result, http_status, network_code, local_code, _cookie);
                return 0;
            }
            boost::property_tree::ptree tree = *list;
            on_processor_complete(0, tree);
            return 0;
        }
        *error = 99998;
        user::log_parse_exception(kName, body, why.empty() ? "no errno or list" : why);
    }
    user::log_fail(kName, *error, result, http_status, network_code, local_code, _cookie);
    return 0;
}

}  // namespace productswitch
