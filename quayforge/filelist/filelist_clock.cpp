#include "quayforge/filelist/filelist_clock.h"

#include "base/timer/clock.h"

namespace filelist {

std::int64_t tick_ms() { return base::timer::steady_ms(); }
std::int64_t now_ms() { return base::timer::wall_ms(); }

}  // namespace filelist
