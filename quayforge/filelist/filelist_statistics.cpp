#include "quayforge/filelist/filelist_statistics.h"

#include <cstdarg>
#include <cstdio>

#include "base/sdk/sdk_kallun.h"

namespace filelist {

void send_statistics(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    sdk::sdk_kallun_log(LOG_NOTICE, "user_statistic::opstat", line, nullptr);
}

}  // namespace filelist
