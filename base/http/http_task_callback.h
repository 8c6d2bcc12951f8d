#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "base/browser_code.h"

// How a request ended.
enum HttpTaskResult : std::int32_t {
    HTTP_TASK_RESULT_SUCCESS = 0,
    HTTP_TASK_RESULT_FAILED = 1,
    HTTP_TASK_RESULT_CANCELLED = 2,
};

namespace base {
namespace http {

class HttpMemoryBlock;

using HttpHeaderMap = std::map<std::string, std::string>;

// The caller's functions for one request. Every member may be empty. All but read_block run
// on the network loop; read_block runs on the channel thread of a form upload.
struct HttpTaskCallback {
    boost::function<BrowserCode(std::int32_t)> connecting;
    boost::function<BrowserCode(std::int32_t, std::int32_t, const HttpHeaderMap&)> header_arrived;
    boost::function<BrowserCode(std::int32_t, const std::string&)> redirected;
    boost::function<BrowserCode(std::int32_t, HttpTaskResult, std::int32_t, std::int32_t, std::int32_t,
                                const std::string&)>
        complete_with_text;
    boost::function<BrowserCode(std::int32_t, HttpTaskResult, std::int32_t, std::int32_t, std::int32_t,
                                boost::shared_ptr<HttpMemoryBlock>)>
        complete_with_block;
    boost::function<BrowserCode(std::int32_t, boost::shared_ptr<HttpMemoryBlock>)> block_arrived;
    boost::function<BrowserCode(std::int32_t, boost::shared_ptr<HttpMemoryBlock>&)> read_block;
    boost::function<BrowserCode(std::int32_t)> reset_read;
};

// Local codes of the transfer layer.
constexpr std::int32_t kLocalCodeFileWrite = 1000011;
constexpr std::int32_t kLocalCodeFileRename = 1000022;
constexpr std::int32_t kLocalCodeFileOpen = 1000025;

}  // namespace http
}  // namespace base
