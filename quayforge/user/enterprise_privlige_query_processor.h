#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/base_processor.h"

namespace user {

// The account's privilege packages in the open enterprise space.
class EnterprisePrivligeQueryProcessor : public base::BaseProcessor {
public:
    EnterprisePrivligeQueryProcessor(long long cookie, Callback callback);

    BrowserCode set_package_type_list(const std::vector<std::int32_t>& types);
    BrowserCode get_url(std::string& url) override;
    BrowserCode get_param(std::string& body) override;
    BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, std::string body, int* error) override;
    bool is_need_retry(int error, int http_status) override;
    int get_ok_error() override;
    int get_invalid_response_error() override;

private:
    std::string _types;
};

}  // namespace user
