#pragma once

#include <cstdint>

namespace filelist {

// The file list's times: monotonic milliseconds for validity and wall milliseconds for the
// age of pending requests, both from the process's replaceable clock.
std::int64_t tick_ms();
std::int64_t now_ms();

// Timer periods given in seconds, as milliseconds to wait: 1000 per second unless a test puts
// a smaller scale in place, so the 10, 60 and 600 s diff periods run as that many ms.
std::int64_t timer_ms(std::int64_t seconds);
void set_timer_ms_per_second(std::int64_t ms_per_second);

}  // namespace filelist
