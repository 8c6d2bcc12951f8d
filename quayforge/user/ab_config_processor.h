#pragma once

#include <cstdint>
#include <string>

#include "base/base_processor.h"

namespace user {

// One AB-test configuration of the membership product interface.
class ABConfigProcessor : public base::BaseProcessor {
public:
    ABConfigProcessor(std::int32_t type, long long cookie, Callback callback);

    BrowserCode get_url(std::string& url) override;
    BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, std::string body, int* error) override;
    int get_ok_error() override;
    int get_invalid_response_error() override;

private:
    std::int32_t _type;
};

}  // namespace user
