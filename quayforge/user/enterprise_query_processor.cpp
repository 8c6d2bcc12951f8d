#include "quayforge/user/enterprise_query_processor.h"

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "quayforge/user/account_json.h"
#include "quayforge/user/reply_frame.h"
#include "quayforge/weburl/web_url_manager.h"

namespace user {
namespace {

constexpr const char* kName = "EnterpriseQueryProcessor";

}  // namespace

EnterpriseQueryProcessor::EnterpriseQueryProcessor(long long cookie, Callback callback)
    : BaseProcessor(cookie, std::move(callback)) {}

BrowserCode EnterpriseQueryProcessor::set_cid(const std::string& cid) {
    if (!BASE_CHECK(!cid.empty())) return 5;
    _cid = cid;
    return 0;
}

BrowserCode EnterpriseQueryProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    return table->get_enterprise_type_url(_cid, url, _retry_count, _http_code, _network_code);
}

bool EnterpriseQueryProcessor::is_need_retry(int error, int http_status) {
    return default_need_retry(error, http_status);
}

int EnterpriseQueryProcessor::get_ok_error() { return 0; }

int EnterpriseQueryProcessor::get_invalid_response_error() { return 99998; }

BrowserCode EnterpriseQueryProcessor::process_request_complete(int, HttpTaskResult result, int http_status,
                                                               int network_code, int local_code, std::string body,
                                                               int* error) {
    const auto on_success = [&]() -> bool {
        return deliver_errno_reply(kName, body, error, [&](const boost::property_tree::ptree& reply) {
            boost::property_tree::ptree tree;
            std::int32_t type = 0;
            const bool read = read_int32(reply, "data.combo_type", type);
            if (read) tree.put("combo_type", type);
            on_processor_complete(read ? 0 : 99998, tree);
        });
    };
    return complete_reply({kName, "error_code", 99998}, result, http_status, network_code, local_code, _cookie, body,
                          error, on_success);
}

}  // namespace user
