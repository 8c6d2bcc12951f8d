#pragma once

#include <cstdint>

namespace ipc {

// Outcome of a raw pipe operation. The numbers are those the plugin host's pipe reader
// compares against (9: the peer is closed and nothing is left to read).
enum class Result : uint32_t {
    kOk = 0,
    kInvalidArgument = 3,
    kResourceExhausted = 8,
    kFailedPrecondition = 9,
    kShouldWait = 17,
};

}  // namespace ipc
