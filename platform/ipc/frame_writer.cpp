#include "platform/ipc/frame_writer.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstring>

#include "platform/ipc/buffer_pool.h"

namespace ipc {

namespace {

constexpr size_t kPrefix = 8;

}  // namespace

FrameWriter::FrameWriter(Message message) : _message(std::move(message)) {
    const uint32_t size = static_cast<uint32_t>(_message.bytes.size());
    const uint32_t handles = static_cast<uint32_t>(_message.handles.size());
    std::memcpy(_prefix, &size, 4);
    std::memcpy(_prefix + 4, &handles, 4);
}

FrameWriter::Step FrameWriter::write_some(int fd) {
    const size_t total = kPrefix + _message.bytes.size();
    while (_written < total) {
        iovec iov[2];
        int count = 0;
        if (_written < kPrefix) {
            iov[count++] = {_prefix + _written, kPrefix - _written};
            if (!_message.bytes.empty()) iov[count++] = {_message.bytes.data(), _message.bytes.size()};
        } else {
            const size_t body = _written - kPrefix;
            iov[count++] = {_message.bytes.data() + body, _message.bytes.size() - body};
        }
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = static_cast<size_t>(count);
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxMessageHandles)];
        const size_t handles = _message.handles.size();
        if (_written == 0 && handles > 0) {
            msg.msg_control = control;
            msg.msg_controllen = CMSG_SPACE(sizeof(int) * handles);
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * handles);
            for (size_t i = 0; i < handles; ++i) {
                const int one = _message.handles[i].get();
                std::memcpy(CMSG_DATA(c) + i * sizeof(int), &one, sizeof(int));
            }
        }
        ssize_t n;
        do {
            n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return Step::kWouldBlock;
            return Step::kClosed;
        }
        if (_written == 0 && handles > 0) {
            // The peer holds its own copies now.
            _message.handles.clear();
        }
        _written += static_cast<size_t>(n);
    }
    BufferPool::give(std::move(_message.bytes));
    return Step::kDone;
}

}  // namespace ipc
