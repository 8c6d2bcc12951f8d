#pragma once

#include <string>

namespace base {
namespace util {

// Literal address tests in the classic inet_pton text forms. On success the address is
// written in network order (4 or 16 bytes) and 1 is answered; otherwise 0.
int curl_inet_pton4(const char* text, unsigned char* out);
int curl_inet_pton6(const char* text, unsigned char* out);

bool curl_is_ipv6(const std::string& text);
bool curl_is_ip(const std::string& text);

}  // namespace util
}  // namespace base
