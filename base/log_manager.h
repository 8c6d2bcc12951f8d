#pragma once

#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/browser_code.h"
#include "base/internal_log.h"

namespace base {

// Keeps the host's log callback and delivers lines to it on the worker loop, one at a time
// and in posting order, with its mutex held so the callback is never swapped mid-call.
class LogManager : public boost::enable_shared_from_this<LogManager> {
public:
    BrowserCode initialize() { return 0; }
    void uninitialize();
    BrowserCode set_log_callback(LogCallback callback);
    // Posts the line to the worker loop; dropped when the loops are not running.
    BrowserCode log(LogClass level, const std::string& text);
    void print_log_logic_thread(LogClass level, std::string text);

private:
    boost::recursive_mutex _mutex;
    LogCallback _callback = nullptr;
};

}  // namespace base
