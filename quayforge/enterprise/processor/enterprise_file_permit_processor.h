#pragma once

#include <string>

#include "base/base_processor.h"

namespace enterprise {

// The number of file-permission conflicts of the open enterprise space.
class EnterpriseFilePermitProcessor : public base::BaseProcessor {
public:
    EnterpriseFilePermitProcessor(long long cookie, Callback callback);

    BrowserCode get_url(std::string& url) override;
    BrowserCode get_param(std::string& body) override;
    BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, std::string body, int* error) override;
};

}  // namespace enterprise
