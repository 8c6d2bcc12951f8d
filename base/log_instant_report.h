#pragma once

#include <cstdint>

// Asks the telemetry agent to upload the lines of the last day at once: 0 accepted, 2 not.
int log_instant_report();
// The same for the last `span` seconds; 1 when the span does not lie after the epoch.
int log_instant_report_by_kallun(std::uint64_t span);
// Logs the upload's outcome; always 0.
int log_instant_report_callback(int curl_code, int server_code, int http_code, const char* response);
