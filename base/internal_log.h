#pragma once

#include <string>

// Log levels of the kernel, in rising severity.
enum LogClass : int {
    LOG_DETAIL = 16,
    LOG_NOTICE = 32,
    LOG_WARNING = 48,
    LOG_ERROR = 64,
};

using LogCallback = void (*)(LogClass level, const char* text);

// The one log function: formats at most 2047 characters and hands the line to the host's
// log callback or the telemetry agent. False while the kernel is exiting.
bool internal_log(LogClass level, const char* category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void set_internal_log_callback(LogCallback callback);
int print_log_callback(const std::string& text);

#define BASE_LOG_TAGS "trace;quayforge"
#define BASE_ASSERT_TAGS "trace;quayforge;assert"

// A failed precondition logs its place and lets the caller take its failure path; it never
// stops the process. Use as: if (!BASE_CHECK(cond)) return 7;
#define BASE_CHECK(cond) \
    ((cond) ? true : (internal_log(LOG_ERROR, BASE_ASSERT_TAGS, "ASSERT FAIL @ %s(%d)", __FILE__, __LINE__), false))
