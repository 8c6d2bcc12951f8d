#pragma once

#include <cstddef>

#include "platform/ipc/message.h"

namespace ipc {

// A few large message buffers kept for reuse across threads, so that a stream of big messages
// does not fault in fresh pages for every one of them.
class BufferPool {
public:
    // An empty buffer whose capacity is at least size (reused when one fits).
    static Bytes take(size_t size);
    // Keeps a large buffer for later; small ones are simply freed.
    static void give(Bytes&& bytes);

    static constexpr size_t kLargeBuffer = 64 * 1024;
    static constexpr size_t kKept = 4;
};

}  // namespace ipc
