#pragma once

#include <string>

#include "base/base_processor.h"

namespace user {

// The enterprise type (combo type) of one enterprise space.
class EnterpriseQueryProcessor : public base::BaseProcessor {
public:
    EnterpriseQueryProcessor(long long cookie, Callback callback);

    BrowserCode set_cid(const std::string& cid);
    BrowserCode get_url(std::string& url) override;
    BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, std::string body, int* error) override;
    bool is_need_retry(int error, int http_status) override;
    int get_ok_error() override;
    int get_invalid_response_error() override;

private:
    std::string _cid;
};

}  // namespace user
