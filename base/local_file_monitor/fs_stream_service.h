#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>

#include "base/browser_code.h"
#include "platform/fsevents/event_stream.h"

namespace base {

// Owns a running change stream and the thread it delivers on (the stream's own). Lives as
// long as its reader; start and stop come from the reader's owner thread.
class FSStreamService : private boost::noncopyable, public boost::enable_shared_from_this<FSStreamService> {
public:
    // 7 without a stream; otherwise starts it: 0, or the stream's errno value.
    int start(std::unique_ptr<platform::fsevents::EventStream> stream, const std::string& root,
              double latency_seconds, platform::fsevents::EventCallback callback);
    // Stops the stream, joins its thread and releases it: 0.
    BrowserCode stop();
    bool is_running() const;

private:
    mutable std::mutex _mutex;
    std::unique_ptr<platform::fsevents::EventStream> _stream;
};

}  // namespace base
