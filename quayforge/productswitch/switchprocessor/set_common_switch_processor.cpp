#include "quayforge/productswitch/switchprocessor/set_common_switch_processor.h"

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "quayforge/productswitch/switchprocessor/common_switch_bits.h"
#include "quayforge/user/account_json.h"
#include "quayforge/user/reply_frame.h"
#include "quayforge/weburl/web_url_manager.h"

namespace productswitch {
namespace {

constexpr const char* kName = "SetCommonSwitchProcessor";

}  // namespace

SetCommonSwitchProcessor::SetCommonSwitchProcessor(long long cookie, Callback callback)
    : BaseProcessor(cookie, std::move(callback)) {}

BrowserCode SetCommonSwitchProcessor::init(std::int32_t type, bool open) {
    _type = type;
    _open = open;
    return 0;
}

BrowserCode SetCommonSwitchProcessor::get_extra_data(boost::property_tree::ptree& result) {
    result.put("type", _type);
    result.put("open", _open ? "true" : "false");
    return 0;
}

BrowserCode SetCommonSwitchProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 1;
    const SwitchBits bits = set_bits_of(_type, _open);
    const std::string query = "seg=" + std::to_string(bits.segment) + "&" + (_open ? "switch_on=" : "switch_off=") +
                              std::to_string(bits.value);
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "SetCommonSwitchProcessor::get_url %s", query.c_str());
    return table->get_product_common_set_switch_url(_retry_count, _http_code, _network_code, query, url);
}

BrowserCode SetCommonSwitchProcessor::process_request_complete(int, HttpTaskResult result, int http_status,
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
        std::int32_t code = 0;
        if (user::read_json(body, reply, why) && user::read_int32(reply, "errno", code)) {
            boost::property_tree::ptree tree;
            *error = 0;
            on_processor_complete(code, tree);
            return 0;
        }
        *error = 99998;
        user::log_parse_exception(kName, body, why.empty() ? "no integer errno" : why);
    }
    user::log_fail(kName, *error, result, http_status, network_code, local_code, _cookie);
    return 0;
}

}  // namespace productswitch
