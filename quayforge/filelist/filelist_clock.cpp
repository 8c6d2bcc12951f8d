#include "quayforge/filelist/filelist_clock.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "base/timer/clock.h"

namespace filelist {

namespace {
std::atomic<std::int64_t> g_ms_per_second{1000};
}  // namespace

std::int64_t tick_ms() { return base::timer::steady_ms(); }
std::int64_t now_ms() { return base::timer::wall_ms(); }

std::int64_t timer_ms(std::int64_t seconds) {
    // AsyncTimer takes an int; one ms at least, since a zero period is refused.
    return std::max<std::int64_t>(1, std::min<std::int64_t>(seconds * g_ms_per_second.load(), INT_MAX));
}

void set_timer_ms_per_second(std::int64_t ms_per_second) { g_ms_per_second.store(std::max<std::int64_t>(1, ms_per_second)); }

}  // namespace filelist
