#pragma once

#include <cstdint>

// The kernel's result code: 0 success, 1 failure, 2 nothing to do or not found, 5 missing
// manager or failed start, 6 out of memory or a loop that could not be set up, 7 invalid
// argument, 1000 an outside library or its function missing.
using BrowserCode = std::int32_t;
