#include "base/internal_log.h"

#include <cstdarg>
#include <cstdio>

// Placeholder delivery until the log manager lands: format and drop.
bool internal_log(LogClass level, const char* category, const char* format, ...) {
    (void)level;
    (void)category;
    char buffer[2048] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return true;
}

void set_internal_log_callback(LogCallback) {}

int print_log_callback(const std::string&) { return 2; }
