#pragma once

#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

#include "base/base_processor.h"

namespace user {

// The quota query: account and safe-box quota and use.
class QuotaQueryProcessor : public base::BaseProcessor {
public:
    QuotaQueryProcessor(long long cookie, Callback callback);

    BrowserCode get_url(std::string& url) override;
    BrowserCode get_param(std::string& body) override;
    BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, std::string body, int* error) override;
    bool is_need_retry(int error, int http_status) override;
    int get_ok_error() override;
    int get_invalid_response_error() override;

    // {"total_space","used_space","sbox_total_space","sbox_used_space"}; throws for an invalid reply.
    static boost::property_tree::ptree parse_reply(const std::string& body);
};

}  // namespace user
