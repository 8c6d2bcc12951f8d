#pragma once

#include <cstdint>
#include <string>

#include "base/base_processor.h"

namespace user {

// The OCR search service of the account: its status (type 1) or an application (type 2).
class OcrSearchUserInfoProcessor : public base::BaseProcessor {
public:
    OcrSearchUserInfoProcessor(long long cookie, Callback callback);

    BrowserCode init(std::int32_t type);
    BrowserCode get_url(std::string& url) override;
    BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, std::string body, int* error) override;
    int get_ok_error() override;
    int get_invalid_response_error() override;

private:
    std::int32_t _type = 0;
};

}  // namespace user
