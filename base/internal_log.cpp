#include "base/internal_log.h"

#include <cstdio>
#include <exception>
#include <string>

#include "base/exit_manager.h"
#include "base/log_manager.h"
#include "base/safe_refcount_object.h"
#include "base/sdk/sdk_kallun.h"
#include "base/setting/setting_access.h"

namespace {

base::SafeRefcountObject<base::LogManager> g_object_log_manager;

// Set while this thread is inside the telemetry call: lines that the library lookup itself
// writes on the way would otherwise come straight back here and recurse without end.
thread_local bool t_in_telemetry = false;

bool exiting() {
    const boost::shared_ptr<base::ExitManager> exit_manager = base::ExitManager::get_instance();
    return !exit_manager || exit_manager->is_exit();
}

bool log_to_host() {
    bool on = false;
    try {
        if (base::setting::read_debug_bool("application", "is_log_callback", on) != 0) {
            return false;
        }
    } catch (const std::exception&) {
        // A value that is no boolean counts as off rather than escaping from every log call.
        return false;
    }
    return on;
}

void send_to_telemetry(LogClass level, const char* category, const char* line) {
    if (level < 0 || t_in_telemetry) {
        return;
    }
    t_in_telemetry = true;
    char log_id[32] = {};
    std::snprintf(log_id, sizeof log_id, "%lld", static_cast<long long>(sdk::sdk_kallun_random_logid()));
    std::string telemetry_category = "client_running:";
    telemetry_category += (category != nullptr && category[0] != '\0') ? category : "trace";
    (void)sdk::sdk_kallun_log(level, telemetry_category.c_str(), line, log_id);
    t_in_telemetry = false;
}

}  // namespace

namespace base {

void write_log_line(LogRoute route, LogClass level, const char* category, const char* format, va_list args) {
    char buffer[2048] = {};
    std::vsnprintf(buffer, sizeof buffer, format, args);
    if (route == LogRoute::host) {
        const boost::shared_ptr<LogManager> manager = g_object_log_manager.get();
        if (manager) {
            (void)manager->log(level, buffer);
        }
        return;
    }
    send_to_telemetry(level, category, buffer);
}

void write_log_line(LogRoute route, LogClass level, const char* category, const char* format, ...) {
    va_list args;
    va_start(args, format);
    write_log_line(route, level, category, format, args);
    va_end(args);
}

}  // namespace base

bool internal_log(LogClass level, const char* category, const char* format, ...) {
    if (exiting()) {
        return false;
    }
    const base::LogRoute route = log_to_host() ? base::LogRoute::host : base::LogRoute::telemetry;
    va_list args;
    va_start(args, format);
    base::write_log_line(route, level, category, format, args);
    va_end(args);
    return true;
}

void set_internal_log_callback(LogCallback callback) {
    if (callback != nullptr) {
        (void)g_object_log_manager.initialize();
    } else {
        g_object_log_manager.uninitialize();
    }
    const boost::shared_ptr<base::LogManager> manager = g_object_log_manager.get();
    if (manager) {
        (void)manager->set_log_callback(callback);
    }
}

int print_log_callback(const std::string& text) {
    const boost::shared_ptr<base::LogManager> manager = g_object_log_manager.get();
    if (!manager) {
        return 2;
    }
    (void)manager->log(LOG_NOTICE, text);
    return 0;
}
