#pragma once

// Result of the bridge program and of its build of the base library, where the kernel's
// build answers a BrowserCode for the same case (1 general, 5 missing, 6 create, 7 invalid,
// 8 unsupported).
using StatusCode = int;

enum : StatusCode {
    kStatusOk = 0,
    kStatusFailed = 1,
    kStatusMissing = 3,        // an object the operation needs is missing, or a holder in the wrong state
    kStatusCreateFailed = 4,   // memory block, thread, timer
    kStatusInvalid = 5,        // invalid argument or input
    kStatusNotSupported = 6,
};
