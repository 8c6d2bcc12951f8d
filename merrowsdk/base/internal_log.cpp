#include "merrowsdk/base/internal_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/safe_refcount_object.h"
#include "base/util/random_values.h"
#include "merrowsdk/base/log_manager.h"

namespace {

base::SafeRefcountObject<base::LogManager>& log_holder() {
    static auto* holder = new base::SafeRefcountObject<base::LogManager>();
    return *holder;
}

}  // namespace

namespace merrow {

std::string source_name(const char* file) {
    std::string name = file == nullptr ? std::string() : std::string(file);
    const auto slash = name.find_last_of('/');
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    const auto dot = name.find('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    return name;
}

void assert_fail(const char* file, int line) {
    internal_log(SDK_LOG_ERROR, "ASSERT FAIL @ %s(%d)", source_name(file).c_str(), line);
}

}  // namespace merrow

extern "C" int internal_log(int level, const char* format, ...) {
    // Nothing is formatted while no host takes lines: request paths log on every request.
    const auto manager = log_holder().get();
    if (!manager) {
        return 0;
    }
    char buffer[2048];
    buffer[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
    }
    manager->log(level, std::string(buffer));
    return 1;
}

void set_internal_log_callback(SyncLogCallback log, SyncStatisticCallback statistic, const char* text) {
    if (log != nullptr) {
        (void)log_holder().initialize(text);
    } else {
        log_holder().uninitialize();
    }
    if (const auto manager = log_holder().get()) {
        manager->set_log_callback(log, statistic);
    }
}

int sdk_kallun_log(SyncSDKLogClass level, const std::string& category, const std::string& text,
                   const std::string& extra) {
    if (const auto manager = log_holder().get()) {
        manager->statistic(level, category, text, extra);
    }
    return 0;
}

int sdk_kallun_random_logid() {
    return static_cast<int>(base::util::get_range_rand(-1, RAND_MAX - 1));
}
