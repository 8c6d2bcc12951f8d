#pragma once

#include <string>

namespace base {
namespace util {

// The protected cookie text for a request path and its plain cookies, from the
// request-security adapter; empty while the kernel holds no adapter.
std::string halvard_encrypt_uri(const std::string& uri, const std::string& plain_cookies);

// True when plain cookies are to be left out of requests that carry a protected cookie
// text; false while the kernel holds no adapter.
bool enable_remove_plain_cookie_data();

}  // namespace util
}  // namespace base
