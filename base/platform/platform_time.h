#pragma once

#include <cstdint>

namespace base {
namespace platform {

// Wall-clock seconds since 1970.
int64_t get_current_time();
// Wall-clock milliseconds since 1970-01-01 UTC; -1 when the clock cannot be read.
int64_t get_now_milliseconds_time();
// Monotonic milliseconds since system start; -1 when the clock cannot be read.
int64_t get_tick_count();

}  // namespace platform
}  // namespace base
