#include "quayforge/httpengineadapter/http_request_retry.h"

#include <algorithm>
#include <iterator>

#include "base/internal_log.h"

namespace httpengineadapter {
namespace {

// Errors that another attempt cannot mend (login, permission, missing file, limits).
constexpr std::int64_t kFinalErrors[] = {-1,    -2,    -3,    -4,    -5,    -6,    -9,    20,    27,   100,
                                         104,   110,   121,   412,   31034, 31041, 31042, 31044, 31045, 31047,
                                         31066, 31244, 31373, 31390, 31426, 31844, 39508, 90003};

}  // namespace

HttpRequestRetry::HttpRequestRetry(RetryFunction retry_function, std::int32_t request_id, std::int32_t interval_ms)
    : _retry_function(std::move(retry_function)), _request_id(request_id) {
    _retry_interval = interval_ms;
}

BrowserCode HttpRequestRetry::on_again_arrived(int type, std::string&) {
    if (!BASE_CHECK(type == 0)) return 0;
    if (!_retry_function) return 0;
    return _retry_function(_request_id, _retry_count, _http_code, _network_code);
}

bool HttpRequestRetry::is_need_retry(std::int64_t error_code, std::int32_t http_status) {
    if (http_status >= 500 || error_code >= 100000) return false;
    return std::find(std::begin(kFinalErrors), std::end(kFinalErrors), error_code) == std::end(kFinalErrors);
}

}  // namespace httpengineadapter
