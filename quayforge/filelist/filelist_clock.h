#pragma once

#include <cstdint>

namespace filelist {

// The file list's times: monotonic milliseconds for validity and wall milliseconds for the
// age of pending requests, both from the process's replaceable clock.
std::int64_t tick_ms();
std::int64_t now_ms();

}  // namespace filelist
