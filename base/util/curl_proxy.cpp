#include "base/util/curl_proxy.h"

#include <curl/curl.h>

#include "base/internal_log.h"

namespace base {
namespace util {

namespace {
bool proxy_type_supported(int32_t type) {
    return type == CURLPROXY_HTTP || type == CURLPROXY_SOCKS4 || type == CURLPROXY_SOCKS5;
}
}  // namespace

int set_curl_proxy(void* curl, int32_t curl_proxy_type, const std::string& host, int32_t port,
                   const std::string& user, const std::string& password) {
    if (!BASE_CHECK(curl != nullptr)) {
        return 7;
    }
    if (host.empty()) {
        BASE_CHECK(curl_easy_setopt(curl, CURLOPT_NOPROXY, "*") == CURLE_OK);
        return 0;
    }
    if (!BASE_CHECK(port >= 1) || !BASE_CHECK(proxy_type_supported(curl_proxy_type))) {
        return 7;
    }
    const std::string proxy = host + ":" + std::to_string(port);
    BASE_CHECK(curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(curl_proxy_type)) == CURLE_OK);
    BASE_CHECK(curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK);
    if (user.empty()) {
        return 0;
    }
    BASE_CHECK(curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, user.c_str()) == CURLE_OK);
    if (password.empty()) {
        return 0;
    }
    BASE_CHECK(curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, password.c_str()) == CURLE_OK);
    return 0;
}

int convert_proxy_type(NetworkProxyType kind, int32_t& curl_proxy_type) {
    curl_proxy_type = CURLPROXY_SOCKS4;
    switch (kind) {
        case NETWORK_PROXY_HTTP:
            curl_proxy_type = CURLPROXY_HTTP;
            return 0;
        case NETWORK_PROXY_SOCKS4:
            return 0;
        case NETWORK_PROXY_SOCKS5:
            curl_proxy_type = CURLPROXY_SOCKS5;
            return 0;
        default:
            BASE_CHECK(false);
            return 7;
    }
}

}  // namespace util
}  // namespace base
