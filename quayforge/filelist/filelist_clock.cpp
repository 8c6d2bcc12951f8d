#include "quayforge/filelist/filelist_clock.h"

#include "base/platform/platform_time.h"

namespace filelist {

std::int64_t tick_ms() { return base::platform::get_tick_count(); }
std::int64_t now_ms() { return base::platform::get_now_milliseconds_time(); }

}  // namespace filelist
