#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ipc/message.h"

namespace ipc {

// Writes one frame (prefix, body, descriptors) as far as the socket takes it.
class FrameWriter {
public:
    FrameWriter() = default;
    FrameWriter(Message message);
    FrameWriter(FrameWriter&&) = default;
    FrameWriter& operator=(FrameWriter&&) = default;

    enum class Step { kDone, kWouldBlock, kClosed };
    Step write_some(int fd);

private:
    uint8_t _prefix[8] = {};
    Message _message;
    size_t _written = 0;  // bytes of prefix + body already sent
};

}  // namespace ipc
