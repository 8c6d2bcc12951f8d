#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ipc/frame_reader.h"
#include "platform/ipc/frame_writer.h"
#include "platform/ipc/message.h"
#include "platform/ipc/result.h"
#include "platform/ipc/scoped_fd.h"

namespace ipc {

// One end of a message pipe: a connected Unix stream socket whose other end is the peer.
// Messages keep their boundaries and may carry descriptors (other pipe ends among them).
// A raw end is used by one thread at a time; bind it to a Remote or Receiver to talk
// interfaces.
class MessagePipe {
public:
    MessagePipe() = default;
    explicit MessagePipe(ScopedFd socket);
    MessagePipe(MessagePipe&&) = default;
    MessagePipe& operator=(MessagePipe&&) = default;

    // A new pipe: both ends.
    static std::pair<MessagePipe, MessagePipe> create();

    bool is_valid() const { return _socket.is_valid(); }
    int fd() const { return _socket.get(); }
    void reset();

    // Sends one message (blocking until the socket took it). kFailedPrecondition when the
    // peer is gone; the handles are consumed either way.
    Result write_message(const void* bytes, size_t size, std::vector<ScopedFd> handles);
    // Reads one message without blocking: kOk, kShouldWait (none complete yet) or
    // kFailedPrecondition (the peer closed and nothing is left, or the stream is corrupt).
    Result read_message(Bytes* bytes, std::vector<ScopedFd>* handles);

    // True when a complete message is already buffered on this side.
    bool has_buffered_message();
    // Pulls what the socket has into the buffer; false once the peer closed or broke.
    bool pump();

    // For the layer's own use when binding: takes the socket and what was buffered.
    ScopedFd take_socket() { return std::move(_socket); }
    std::unique_ptr<FrameReader> take_reader() { return std::move(_reader); }

private:
    ScopedFd _socket;
    std::unique_ptr<FrameReader> _reader = std::make_unique<FrameReader>();
    Message _ready;
    bool _has_ready = false;
    bool _peer_closed = false;
};

}  // namespace ipc
