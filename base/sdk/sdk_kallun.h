#pragma once

#include <cstdint>

#include "base/internal_log.h"
#include "standins/kallunagent/kallun_agent.h"

namespace sdk {

// Hands one line to the telemetry agent (library 1002); a statistics category also goes to
// the host's log callback as "[stat_log]" + text when "is_stat_log_callback" is on. The
// agent's answer, or 1000 when the library manager, the agent or its function is missing.
int sdk_kallun_log(LogClass level, const char* category, const char* text, const char* log_id);
// The agent's random log id, or 0 when it cannot be reached.
std::int64_t sdk_kallun_random_logid();
// Asks the agent to upload the lines of [from, to]; its answer, or 1000 when unreachable.
int sdk_kallun_log_instant_report(std::uint64_t from, std::uint64_t to, KallunReportCallback callback);
// Starts the agent with its configuration text; its answer, or 1000 when unreachable.
int sdk_kallun_init(const char* config);
// Ends the agent; its answer, or 1000 when unreachable.
int sdk_kallun_unit();
// Sets an option of a log device (null: the agent's own); its answer, or 1000.
int sdk_kallun_set_logdev(void* device, int option, const char* value);
// Built-in log device of the agent, null when unreachable or not offered.
void* sdk_kallun_get_buildin_logdev(int device_id);
// The log callback handed to the agent's device 0: takes nothing, answers 0.
int kallun_log_callback(void* context, int level, const char* category, const char* text, const char* extra);

}  // namespace sdk
