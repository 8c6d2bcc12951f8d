#include "quayforge/user/quota_query_processor.h"

#include <stdexcept>

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "quayforge/user/account_json.h"
#include "quayforge/user/reply_frame.h"
#include "quayforge/weburl/web_url_manager.h"

namespace user {
namespace {

constexpr const char* kName = "QuotaQueryProcessor";

}  // namespace

QuotaQueryProcessor::QuotaQueryProcessor(long long cookie, Callback callback)
    : BaseProcessor(cookie, std::move(callback)) {}

BrowserCode QuotaQueryProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    return table->get_quota_query_url(url);
}

BrowserCode QuotaQueryProcessor::get_param(std::string& body) {
    body = "safe_box=1";
    return 0;
}

bool QuotaQueryProcessor::is_need_retry(int error, int http_status) { return default_need_retry(error, http_status); }

int QuotaQueryProcessor::get_ok_error() { return 0; }

int QuotaQueryProcessor::get_invalid_response_error() { return 99998; }

boost::property_tree::ptree QuotaQueryProcessor::parse_reply(const std::string& body) {
    boost::property_tree::ptree reply;
    std::string why;
    if (!read_json(body, reply, why)) throw std::runtime_error(why);
    boost::property_tree::ptree result;
    result.put("total_space", need_int64(reply, "total"));
    result.put("used_space", need_int64(reply, "used"));
    result.put("sbox_total_space", need_int64(reply, "sbox_total"));
    result.put("sbox_used_space", need_int64(reply, "sbox_used"));
    return result;
}

BrowserCode QuotaQueryProcessor::process_request_complete(int, HttpTaskResult result, int http_status, int network_code,
                                                          int local_code, std::string body, int* error) {
    const auto on_success = [&]() -> bool {
        return deliver_parsed(kName, body, 99998, error, [&] { return parse_reply(body); },
                              [&](boost::property_tree::ptree& tree) { on_processor_complete(0, tree); });
    };
    return complete_reply({kName, "errno", 99998}, result, http_status, network_code, local_code, _cookie, body,
                          error, on_success);
}

}  // namespace user
