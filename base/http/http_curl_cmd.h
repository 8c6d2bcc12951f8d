#pragma once

#include <cstdint>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>

#include "base/browser_code.h"

namespace base {
namespace http {

class HttpCurlTask;

// Something the engine asks of a channel; do_work runs on the channel thread.
class HttpCurlCmd : private boost::noncopyable, public boost::enable_shared_from_this<HttpCurlCmd> {
public:
    virtual ~HttpCurlCmd() = default;
    virtual BrowserCode do_work(HttpCurlTask* task) = 0;
};

class SendSpeedLimitCmd : public HttpCurlCmd {
public:
    explicit SendSpeedLimitCmd(std::int64_t limit);
    BrowserCode do_work(HttpCurlTask* task) override;
    std::int64_t limit() const { return _limit; }

private:
    std::int64_t _limit = 0;
};

class RecvSpeedLimitCmd : public HttpCurlCmd {
public:
    explicit RecvSpeedLimitCmd(std::int64_t limit);
    BrowserCode do_work(HttpCurlTask* task) override;
    std::int64_t limit() const { return _limit; }

private:
    std::int64_t _limit = 0;
};

// Cancels a request, whether it is running or still waiting for a slot.
class RemoveTransTaskCmd : public HttpCurlCmd {
public:
    explicit RemoveTransTaskCmd(std::int32_t id) : _id(id) {}
    BrowserCode do_work(HttpCurlTask* task) override;

private:
    std::int32_t _id = 0;
};

class ChannelSetTimeoutTaskCmd : public HttpCurlCmd {
public:
    ChannelSetTimeoutTaskCmd(std::int32_t id, std::int32_t seconds) : _id(id), _seconds(seconds) {}
    BrowserCode do_work(HttpCurlTask* task) override;

private:
    std::int32_t _id = 0;
    std::int32_t _seconds = 0;
};

}  // namespace http
}  // namespace base
