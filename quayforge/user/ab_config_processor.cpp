#include "quayforge/user/ab_config_processor.h"

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "quayforge/user/account_json.h"
#include "quayforge/user/reply_frame.h"
#include "quayforge/weburl/web_url_manager.h"

namespace user {
namespace {

constexpr const char* kName = "ABConfigProcessor";

}  // namespace

ABConfigProcessor::ABConfigProcessor(std::int32_t type, long long cookie, Callback callback)
    : BaseProcessor(cookie, std::move(callback)), _type(type) {}

BrowserCode ABConfigProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    return table->get_query_ab_config_url(_type, url, _retry_count, _http_code, _network_code);
}

int ABConfigProcessor::get_ok_error() { return 0; }

int ABConfigProcessor::get_invalid_response_error() { return 99998; }

BrowserCode ABConfigProcessor::process_request_complete(int, HttpTaskResult result, int http_status, int network_code,
                                                        int local_code, std::string body, int* error) {
    const auto on_success = [&]() -> bool {
        boost::property_tree::ptree reply;
        std::string why;
        const bool read = read_json(body, reply, why);
        const auto data = read ? reply.get_child_optional("data") : boost::none;
        if (read && read_int32(reply, "error_code", *error) && data) {
            if (*error != 0) return true;
            boost::property_tree::ptree tree = *data;
            tree.put("config_type", _type);
            on_processor_complete(0, tree);
            return true;
        }
        *error = 99998;
        log_parse_exception(kName, body, why.empty() ? "no error_code or data" : why);
        return false;
    };
    return complete_reply({kName, "error_code", 99998}, result, http_status, network_code, local_code, _cookie, body,
                          error, on_success);
}

}  // namespace user
