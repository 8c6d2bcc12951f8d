#pragma once

#include <string>

#include "base/base_processor.h"

namespace user {

// The user report sent at login and on its timer.
class ReportUserProcessor : public base::BaseProcessor {
public:
    ReportUserProcessor(long long cookie, Callback callback);

    BrowserCode get_url(std::string& url) override;
    BrowserCode get_param(std::string& body) override;
    BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, std::string body, int* error) override;
    int get_invalid_response_error() override;
    bool is_ok_error_code(int code);
};

}  // namespace user
