#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/ipc/message.h"

namespace ipc {

// Cuts the byte stream of one socket into messages. A frame is an 8-byte prefix (body size,
// number of descriptors) and the body; the descriptors ride on the first byte of their frame.
// Not thread-safe: each reader belongs to whoever reads the socket.
class FrameReader {
public:
    enum class Fill { kData, kWouldBlock, kClosed, kBroken };

    // Reads what the socket has (never blocks). kClosed once the peer closed its end.
    Fill fill(int fd);
    // Takes the next complete message; false when none is complete yet. Sets broken() when
    // the stream holds a frame that can never be valid.
    bool next(Message* out);
    bool broken() const { return _broken; }
    bool has_buffered_bytes() const { return _end > _start || !_large.empty(); }

private:
    bool take_frame_header(uint32_t* size, uint32_t* handles);
    void compact();

    Bytes _buffer;
    size_t _start = 0;
    size_t _end = 0;
    // A frame too large for the buffer is read straight into its own storage.
    Bytes _large;
    size_t _large_filled = 0;
    uint32_t _large_handles = 0;
    std::deque<ScopedFd> _fds;
    bool _broken = false;
};

}  // namespace ipc
