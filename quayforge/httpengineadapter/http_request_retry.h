#pragma once

#include <cstdint>
#include <string>

#include <boost/function.hpp>

#include "base/retry_base.h"

namespace httpengineadapter {

// Retry state of one host request: at most two more attempts, 3 and 6 seconds apart.
class HttpRequestRetry : public base::RetryBase {
public:
    // First request id, attempt count, last HTTP status, last network code.
    using RetryFunction = boost::function<BrowserCode(std::int32_t, std::int32_t, std::int32_t, std::int32_t)>;

    HttpRequestRetry(RetryFunction retry_function, std::int32_t request_id, std::int32_t interval_ms = 3000);
    ~HttpRequestRetry() override = default;

    BrowserCode on_again_arrived(int type, std::string& data) override;

    // True when the service's error code and the HTTP status are worth another attempt.
    static bool is_need_retry(std::int64_t error_code, std::int32_t http_status);

private:
    RetryFunction _retry_function;
    std::int32_t _request_id = 0;
};

}  // namespace httpengineadapter
