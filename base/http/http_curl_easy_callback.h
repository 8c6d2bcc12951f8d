#pragma once

#include <cstdint>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "base/browser_code.h"
#include "base/http/http_task_callback.h"

namespace base {
namespace http {

// What a channel and its transfers report back to the engine; all run on the channel thread.
struct HttpCurlEasyCallback {
    boost::function<BrowserCode(std::int32_t)> on_connecting;
    boost::function<BrowserCode(std::int32_t, std::int32_t, HttpHeaderMap&)> on_header_arrived;
    boost::function<BrowserCode(std::int32_t, const std::string&)> on_redirected;
    boost::function<BrowserCode(std::int32_t, HttpTaskResult, std::int32_t, std::int32_t, std::int32_t,
                                boost::shared_ptr<HttpMemoryBlock>)>
        on_http_task_complete;
    boost::function<BrowserCode(std::uint32_t, boost::shared_ptr<HttpMemoryBlock>&)> alloc;
    boost::function<BrowserCode(std::uint32_t)> unalloc;
    boost::function<std::int32_t()> get_debug_level;
    boost::function<BrowserCode(const std::string&, const std::string&)> on_set_cookie_arrived;
    // Cookie protection of plain-http requests: the protected text for a request's path and
    // query and its cookies (empty when none can be made), and whether plain cookies may then
    // stay out. Empty functions: no protection.
    boost::function<std::string(const std::string&, const std::string&)> encrypt_uri;
    boost::function<bool()> enable_remove_plain_cookie;
    // The two settings of cookie protection as the instance reads them: on or off, and
    // whether a path is on the white list. Empty: the base library's settings.
    boost::function<bool()> is_cookie_protection_on;
    boost::function<bool(const std::string&)> is_uri_in_white_list;
    // Proxy set-up of a transfer; empty: the base library's util::set_curl_proxy.
    boost::function<int(void*, int, const std::string&, int, const std::string&, const std::string&)> set_curl_proxy;
};

}  // namespace http
}  // namespace base
