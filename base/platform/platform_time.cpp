#include "base/platform/platform_time.h"

#include <time.h>

namespace base {
namespace platform {

namespace {
int64_t read_clock_ms(clockid_t clock) {
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) {
        return -1;
    }
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
}  // namespace

int64_t get_current_time() { return static_cast<int64_t>(::time(nullptr)); }

int64_t get_now_milliseconds_time() { return read_clock_ms(CLOCK_REALTIME); }

int64_t get_tick_count() { return read_clock_ms(CLOCK_MONOTONIC); }

}  // namespace platform
}  // namespace base
