#include "startupservice/base/service_log.h"

int internal_log(LogClass, const char*, ...) { return 0; }

// The kernel's form, which the shared helpers of the base library call: discarded too.
// Weak: a test program that also holds the kernel's build keeps the kernel's own.
__attribute__((weak)) bool internal_log(LogClass, const char*, const char*, ...) { return true; }

StatusCode set_internal_log_callback(ServiceLogCallback callback) {
    auto& holder = base::log_manager_holder();
    StatusCode code = kStatusOk;
    if (callback != nullptr) {
        code = holder.initialize();
    } else {
        holder.uninitialize();
    }
    if (auto manager = holder.get()) manager->set_log_callback(callback);
    return code;
}

namespace base {
inline namespace service_build {  // names of its own: both builds can share a program

void LogManager::uninitialize() { set_log_callback(nullptr); }

StatusCode LogManager::set_log_callback(ServiceLogCallback callback) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _callback = callback;
    return kStatusOk;
}

ServiceLogCallback LogManager::callback() {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _callback;
}

SafeRefcountObject<LogManager>& log_manager_holder() {
    static SafeRefcountObject<LogManager> holder;
    return holder;
}

}  // namespace service_build
}  // namespace base
