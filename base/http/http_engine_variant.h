#pragma once

#include <functional>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "base/http/http_resolver.h"

namespace base {
namespace http {

class HttpEngine;

// What a sync engine library's own instance of the HTTP engine does its own way. The
// kernel's instance keeps the defaults.
struct HttpEngineVariant {
    enum CookieProtection {
        // Plain-http requests are protected by the kernel's request-security service.
        PROTECT_BY_KERNEL_SERVICE = 0,
        // By the host's functions, stored with HttpEngine::set_http_sec_fcn.
        PROTECT_BY_HOST_FUNCTIONS = 1,
        // Never: no protected header is made.
        PROTECT_NONE = 2,
    };

    CookieProtection cookie_protection = PROTECT_BY_KERNEL_SERVICE;
    // The protection's two settings as the instance reads them; empty: the base library's.
    std::function<bool()> is_cookie_protection_on;
    std::function<bool(const std::string&)> is_uri_in_white_list;
    // Makes the instance's resolver at initialize; empty: the kernel's HttpDns. The resolver
    // reaches its engine through the weak reference only.
    std::function<boost::shared_ptr<HttpResolver>(const boost::weak_ptr<HttpEngine>&)> make_resolver;
    // Proxy set-up of every transfer (curl handle, type, host, port, user, password);
    // empty: the base library's util::set_curl_proxy.
    std::function<int(void*, int, const std::string&, int, const std::string&, const std::string&)> set_curl_proxy;
};

}  // namespace http
}  // namespace base
