#pragma once

#include <cstdint>
#include <string>

namespace base {
namespace util {

// Strict decimal: an optional "+" or "-", then one or more digits and nothing else, within
// the target's range. The unsigned form also takes "-" and wraps modulo 2^64. On failure
// the output is untouched and `error` says why.
bool parse_strict_decimal(const std::string& text, int32_t& value, std::string& error);
bool parse_strict_decimal(const std::string& text, int64_t& value, std::string& error);
bool parse_strict_decimal(const std::string& text, uint64_t& value, std::string& error);

}  // namespace util
}  // namespace base
