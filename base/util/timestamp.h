#pragma once

#include <cstdint>
#include <string>

namespace base {
namespace util {

// Seconds since 1970-01-01 00:00:00 UTC of an HTTP date ("Thu, 01 Jan 1970 00:00:10 GMT").
// 0 for an empty text; -1 (with a log line) for a text that is not such a date.
int64_t get_timestamp(const std::string& http_date);

// Milliseconds since local midnight, 0 to 86399999; 0 when the clock cannot be read.
int64_t get_timestamp();

}  // namespace util
}  // namespace base
