#pragma once

#include <cstdarg>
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
// log callback (debug setting "is_log_callback" of "application" on) or the telemetry agent.
// False while the kernel is exiting; nothing is written then.
bool internal_log(LogClass level, const char* category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// With a callback starts the log manager and installs it; with null takes the manager down.
void set_internal_log_callback(LogCallback callback);
// Hands a finished line to the host's log callback at level 32: 0, or 2 without a log manager.
int print_log_callback(const std::string& text);

namespace base {

// Where one line goes; internal_log picks it from the debug setting.
enum class LogRoute { host, telemetry };

// The two halves of internal_log after its exit check: format (cut at 2047 characters) and
// deliver to the given destination. The host line goes out on the worker loop.
void write_log_line(LogRoute route, LogClass level, const char* category, const char* format, va_list args);
void write_log_line(LogRoute route, LogClass level, const char* category, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace base

#define BASE_LOG_TAGS "trace;quayforge"
#define BASE_ASSERT_TAGS "trace;quayforge;assert"

// A failed precondition logs its place and lets the caller take its failure path; it never
// stops the process. Use as: if (!BASE_CHECK(cond)) return 7;
#define BASE_CHECK(cond) \
    ((cond) ? true : (internal_log(LOG_ERROR, BASE_ASSERT_TAGS, "ASSERT FAIL @ %s(%d)", __FILE__, __LINE__), false))
