#include "quayforge/user/enterprise_privlige_query_processor.h"

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "quayforge/user/account_json.h"
#include "quayforge/user/reply_frame.h"
#include "quayforge/weburl/web_url_manager.h"

namespace user {
namespace {

constexpr const char* kName = "EnterprisePrivligeQueryProcessor";

}  // namespace

EnterprisePrivligeQueryProcessor::EnterprisePrivligeQueryProcessor(long long cookie, Callback callback)
    : BaseProcessor(cookie, std::move(callback)) {}

BrowserCode EnterprisePrivligeQueryProcessor::set_package_type_list(const std::vector<std::int32_t>& types) {
    _types.clear();
    for (std::int32_t type : types) _types += (_types.empty() ? "" : ",") + std::to_string(type);
    return 0;
}

BrowserCode EnterprisePrivligeQueryProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    return table->get_enterprise_privilege_list_url(url, _retry_count, _http_code, _network_code);
}

BrowserCode EnterprisePrivligeQueryProcessor::get_param(std::string& body) {
    body = _types.empty() ? "tkappid=10000" : "tkappid=10000&package_type_list=[" + _types + "]";
    return 0;
}

bool EnterprisePrivligeQueryProcessor::is_need_retry(int error, int http_status) {
    return default_need_retry(error, http_status);
}

int EnterprisePrivligeQueryProcessor::get_ok_error() { return 0; }

int EnterprisePrivligeQueryProcessor::get_invalid_response_error() { return 99998; }

BrowserCode EnterprisePrivligeQueryProcessor::process_request_complete(int, HttpTaskResult result, int http_status,
                                                                       int network_code, int local_code,
                                                                       std::string body, int* error) {
    const auto on_success = [&]() -> bool {
        return deliver_errno_reply(kName, body, error, [&](const boost::property_tree::ptree& reply) {
            const auto packages = reply.get_child_optional("data.package_list");
            boost::property_tree::ptree tree = packages ? *packages : boost::property_tree::ptree();
            on_processor_complete(packages ? 0 : 99998, tree);
        });
    };
    return complete_reply({kName, "error_code", 99998}, result, http_status, network_code, local_code, _cookie, body,
                          error, on_success);
}

}  // namespace user
