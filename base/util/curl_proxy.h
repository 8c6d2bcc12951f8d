#pragma once

#include <cstdint>
#include <string>

namespace base {
namespace util {

// The system's proxy kinds, as the host passes them.
enum NetworkProxyType : int32_t {
    NETWORK_PROXY_NONE = 0,
    NETWORK_PROXY_HTTP = 1,
    NETWORK_PROXY_SOCKS4 = 2,
    NETWORK_PROXY_SOCKS5 = 3,
};

// Applies a proxy to a libcurl easy handle (a CURL*). An empty host turns every proxy off,
// the environment's included. 7 for a null handle, a port below 1 or a proxy type other
// than HTTP, SOCKS4 or SOCKS5; otherwise 0 (option failures are logged).
int set_curl_proxy(void* curl, int32_t curl_proxy_type, const std::string& host, int32_t port,
                   const std::string& user, const std::string& password);

// Maps a proxy kind to libcurl's type: 0, or 7 for any other kind (NONE included), with the
// output left at SOCKS4.
int convert_proxy_type(NetworkProxyType kind, int32_t& curl_proxy_type);

}  // namespace util
}  // namespace base
