#include "platform/ipc/message_pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <stdexcept>

namespace ipc {

MessagePipe::MessagePipe(ScopedFd socket) : _socket(std::move(socket)) {
    if (_socket.is_valid()) {
        const int flags = ::fcntl(_socket.get(), F_GETFL);
        ::fcntl(_socket.get(), F_SETFL, flags | O_NONBLOCK);
        ::fcntl(_socket.get(), F_SETFD, FD_CLOEXEC);
    }
}

std::pair<MessagePipe, MessagePipe> MessagePipe::create() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
    }
    return {MessagePipe(ScopedFd(fds[0])), MessagePipe(ScopedFd(fds[1]))};
}

void MessagePipe::reset() {
    _socket.reset();
    _reader = std::make_unique<FrameReader>();
    _ready = Message();
    _has_ready = false;
    _peer_closed = false;
}

Result MessagePipe::write_message(const void* bytes, size_t size, std::vector<ScopedFd> handles) {
    if (!_socket.is_valid()) return Result::kInvalidArgument;
    if (size > kMaxMessageBytes || handles.size() > kMaxMessageHandles) {
        return Result::kResourceExhausted;
    }
    Message message;
    message.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    message.handles = std::move(handles);
    FrameWriter writer(std::move(message));
    for (;;) {
        switch (writer.write_some(_socket.get())) {
            case FrameWriter::Step::kDone:
                return Result::kOk;
            case FrameWriter::Step::kClosed:
                return Result::kFailedPrecondition;
            case FrameWriter::Step::kWouldBlock: {
                pollfd p{_socket.get(), POLLOUT, 0};
                ::poll(&p, 1, -1);
                break;
            }
        }
    }
}

bool MessagePipe::pump() {
    if (!_socket.is_valid() || !_reader) return false;
    for (;;) {
        switch (_reader->fill(_socket.get())) {
            case FrameReader::Fill::kData:
                continue;
            case FrameReader::Fill::kWouldBlock:
                return true;
            case FrameReader::Fill::kClosed:
            case FrameReader::Fill::kBroken:
                _peer_closed = true;
                return false;
        }
    }
}

bool MessagePipe::has_buffered_message() {
    if (_has_ready) return true;
    if (_reader && _reader->next(&_ready)) _has_ready = true;
    return _has_ready;
}

Result MessagePipe::read_message(Bytes* bytes, std::vector<ScopedFd>* handles) {
    if (!_socket.is_valid()) return Result::kInvalidArgument;
    if (!has_buffered_message()) {
        pump();
        if (!has_buffered_message()) {
            return (_peer_closed || _reader->broken()) ? Result::kFailedPrecondition
                                                        : Result::kShouldWait;
        }
    }
    *bytes = std::move(_ready.bytes);
    *handles = std::move(_ready.handles);
    _ready = Message();
    _has_ready = false;
    return Result::kOk;
}

}  // namespace ipc
