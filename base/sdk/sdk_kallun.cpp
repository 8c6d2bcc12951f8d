#include "base/sdk/sdk_kallun.h"

#include <atomic>
#include <cstring>
#include <string>

#include "base/platform/platform_library.h"
#include "base/qlm/library_function.h"
#include "base/util/setting_accessors.h"

namespace sdk {
namespace {

std::atomic<bool> s_is_log_enable{false};
std::atomic<bool> s_is_log_enable_init{false};

// The agent's function of that name, kept loaded until the call has returned.
base::qlm::LibraryFunction agent_function(const char* symbol) {
    return base::qlm::find_library_function(base::platform::kLibraryKallunAgent, symbol);
}

// Read once; a read that fails is tried again at the next statistics line.
bool stat_lines_to_host() {
    if (!s_is_log_enable_init.load()) {
        bool enable = false;
        if (base::util::get_app_setting_value_by_key("application", "is_stat_log_callback", enable) == 0) {
            s_is_log_enable.store(enable);
            s_is_log_enable_init.store(true);
        }
    }
    return s_is_log_enable.load();
}

}  // namespace

int sdk_kallun_log(LogClass level, const char* category, const char* text, const char* log_id) {
    if (category != nullptr && std::strstr(category, "user_statistic") != nullptr) {
        if (stat_lines_to_host() && text != nullptr) {
            (void)print_log_callback(std::string("[stat_log]") + text);
        }
    }
    const auto agent = agent_function(KALLUN_AGENT_LOG_SYMBOL);
    auto function = reinterpret_cast<KallunAgentLogFunction>(agent.address);
    if (function == nullptr) {
        return 1000;
    }
    return function(level, category, text, log_id);
}

std::int64_t sdk_kallun_random_logid() {
    const auto agent = agent_function(KALLUN_AGENT_RANDOM_LOGID_SYMBOL);
    auto function = reinterpret_cast<KallunAgentRandomLogidFunction>(agent.address);
    if (function == nullptr) {
        return 0;
    }
    return function();
}

int sdk_kallun_log_instant_report(std::uint64_t from, std::uint64_t to, KallunReportCallback callback) {
    const auto agent = agent_function(KALLUN_AGENT_INSTANT_REPORT_SYMBOL);
    auto function = reinterpret_cast<KallunAgentInstantReportFunction>(agent.address);
    if (function == nullptr) {
        return 1000;
    }
    return function(from, to, callback);
}

int sdk_kallun_init(const char* config) {
    const auto agent = agent_function(KALLUN_AGENT_GLOBAL_INIT_SYMBOL);
    if (!agent) {
        return 1000;
    }
    return agent.as<KallunAgentGlobalInitFunction>()(config, nullptr, 0, nullptr, 0);
}

int sdk_kallun_unit() {
    const auto agent = agent_function(KALLUN_AGENT_GLOBAL_CLEANUP_SYMBOL);
    if (!agent) {
        return 1000;
    }
    return agent.as<KallunAgentGlobalCleanupFunction>()();
}

int sdk_kallun_set_logdev(void* device, int option, const char* value) {
    const auto agent = agent_function(KALLUN_AGENT_LOGDEV_SETOPT_SYMBOL);
    if (!agent) {
        return 1000;
    }
    return agent.as<KallunAgentLogdevSetoptFunction>()(device, option, value);
}

void* sdk_kallun_get_buildin_logdev(int device_id) {
    const auto agent = agent_function(KALLUN_AGENT_GET_BUILDIN_LOGDEV_SYMBOL);
    if (!agent) {
        return nullptr;
    }
    return agent.as<KallunAgentGetBuildinLogdevFunction>()(device_id);
}

int kallun_log_callback(void*, int, const char*, const char*, const char*) { return 0; }

}  // namespace sdk
