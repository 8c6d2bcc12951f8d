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
};

}  // namespace http
}  // namespace base
