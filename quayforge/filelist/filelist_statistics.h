#pragma once

namespace filelist {

// Sends one statistics line (class 32, "user_statistic::opstat") to the telemetry agent.
void send_statistics(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace filelist
