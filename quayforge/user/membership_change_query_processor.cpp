#include "quayforge/user/membership_change_query_processor.h"

#include <stdexcept>

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "quayforge/user/account_json.h"
#include "quayforge/user/reply_frame.h"
#include "quayforge/weburl/web_url_manager.h"

namespace user {
namespace {

constexpr const char* kName = "ChangeQueryProcessor";

std::int32_t bits_of(const std::string& change) {
    if (change == "user_vip_status" || change == "privilegecard_idle_download") return kChangeMembership;
    if (change == "user_volume") return kChangeQuota;
    if (change == "file_transtorage_coupon") return kChangeSaveTicket;
    if (change == "unzip_coupon") return kChangeUnzipTicket;
    return 0;
}

}  // namespace

ChangeQueryProcessor::ChangeQueryProcessor(long long cookie, Callback callback)
    : BaseProcessor(cookie, std::move(callback)) {}

BrowserCode ChangeQueryProcessor::get_url(std::string& url) {
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 5;
    return table->get_membership_change_query_url(_retry_count, _http_code, _network_code, url);
}

bool ChangeQueryProcessor::is_need_retry(int error, int http_status) {
    return error != 39508 && default_need_retry(error, http_status);
}

std::int32_t ChangeQueryProcessor::parse_reply(const std::string& body) {
    boost::property_tree::ptree reply;
    std::string why;
    if (!read_json(body, reply, why)) throw std::runtime_error(why);
    const auto data = reply.get_child_optional("data");
    if (!data) throw std::runtime_error("no data");
    const auto list = data->get_child_optional("change_list");
    if (!list) throw std::runtime_error("no change_list");
    std::int32_t mask = 0;
    for (const auto& item : *list) mask |= bits_of(item.second.data());
    return mask;
}

BrowserCode ChangeQueryProcessor::process_request_complete(int, HttpTaskResult result, int http_status,
                                                           int network_code, int local_code, std::string body,
                                                           int* error) {
    const auto on_success = [&]() -> bool {
        return deliver_parsed(
            kName, body, 99999, error,
            [&] {
                boost::property_tree::ptree tree;
                tree.put("change_type", parse_reply(body));
                return tree;
            },
            [&](boost::property_tree::ptree& tree) { on_processor_complete(0, tree); });
    };
    return complete_reply({kName, "error_code", 99999}, result, http_status, network_code, local_code, _cookie, body,
                          error, on_success);
}

}  // namespace user
