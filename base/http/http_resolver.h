#pragma once

#include <string>

#include "base/browser_code.h"

namespace base {
namespace http {

// A resolver that an engine library brings to its own instance of the HTTP engine in place
// of the kernel's HttpDns: asked for a resolve entry before each request while it reports
// itself enabled. Any thread.
class HttpResolver {
public:
    virtual ~HttpResolver() = default;
    virtual BrowserCode initialize() = 0;
    virtual BrowserCode uninitialize() = 0;
    virtual bool get_enable_http_dns() = 0;
    // 0 for a host the resolver covers; the entry (libcurl's "host:port:addresses") may
    // stay empty. Other results leave the entry as it was.
    virtual BrowserCode get_resolve_entry(const std::string& url, std::string& entry) = 0;
};

}  // namespace http
}  // namespace base
