#pragma once

// Logging in the bridge build of the base library: a callback can be installed, but
// internal_log formats and delivers nothing, so the bridge writes no log at all.

#include <mutex>
#include <string>

#include "base/internal_log.h"
#include "startupservice/base/safe_refcount_object.h"
#include "startupservice/base/status_code.h"

using ServiceLogCallback = void (*)(LogClass level, const std::string& text);

// No category tags in this build. Does nothing and answers 0.
int internal_log(LogClass level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Non-null: starts (counts) the log manager and stores the callback; null: counts one stop,
// the last of which drops the manager. The holder's answer.
StatusCode set_internal_log_callback(ServiceLogCallback callback);

namespace base {
inline namespace service_build {  // names of its own: both builds can share a program

class LogManager {
public:
    StatusCode initialize() { return kStatusOk; }
    void uninitialize();
    StatusCode set_log_callback(ServiceLogCallback callback);
    ServiceLogCallback callback();

private:
    std::recursive_mutex _mutex;
    ServiceLogCallback _callback = nullptr;
};

// The process-wide holder of the log manager.
SafeRefcountObject<LogManager>& log_manager_holder();

}  // namespace service_build
}  // namespace base
