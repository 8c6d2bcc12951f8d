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

}  // namespace sdk
