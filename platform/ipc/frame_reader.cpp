#include "platform/ipc/frame_reader.h"

#include "platform/ipc/buffer_pool.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstring>

namespace ipc {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kPrefix = 8;

}  // namespace

FrameReader::Fill FrameReader::fill(int fd) {
    if (_broken) return Fill::kBroken;
    uint8_t* target;
    size_t room;
    if (!_large.empty()) {
        // A complete large frame waits for next(); reading now could only return 0, which
        // would look like the peer closing.
        if (_large_filled == _large.size()) return Fill::kWouldBlock;
        target = _large.data() + _large_filled;
        room = _large.size() - _large_filled;
    } else {
        compact();
        if (_buffer.size() < _end + kChunk) _buffer.resize(_end + kChunk);
        target = _buffer.data() + _end;
        room = _buffer.size() - _end;
    }
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxMessageHandles)];
    iovec iov{target, room};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t n;
    do {
        n = ::recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Fill::kWouldBlock;
        return Fill::kClosed;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            const int* fds = reinterpret_cast<const int*>(CMSG_DATA(c));
            for (size_t i = 0; i < count; ++i) {
                int one;
                std::memcpy(&one, fds + i, sizeof(int));
                _fds.emplace_back(one);
            }
        }
    }
    if (msg.msg_flags & MSG_CTRUNC) {
        // Descriptors were lost: nothing after this point can be matched up any more.
        _broken = true;
        return Fill::kBroken;
    }
    if (n == 0) return Fill::kClosed;
    if (!_large.empty()) {
        _large_filled += static_cast<size_t>(n);
    } else {
        _end += static_cast<size_t>(n);
    }
    return Fill::kData;
}

void FrameReader::compact() {
    if (_start == _end) {
        _start = _end = 0;
    } else if (_start > kChunk) {
        std::memmove(_buffer.data(), _buffer.data() + _start, _end - _start);
        _end -= _start;
        _start = 0;
    }
}

bool FrameReader::take_frame_header(uint32_t* size, uint32_t* handles) {
    std::memcpy(size, _buffer.data() + _start, 4);
    std::memcpy(handles, _buffer.data() + _start + 4, 4);
    if (*size > kMaxMessageBytes || *handles > kMaxMessageHandles) {
        _broken = true;
        return false;
    }
    return true;
}

bool FrameReader::next(Message* out) {
    if (_broken) return false;
    if (!_large.empty()) {
        if (_large_filled < _large.size()) return false;
        if (_fds.size() < _large_handles) {
            _broken = true;
            return false;
        }
        out->bytes = std::move(_large);
        _large = Bytes();
        _large_filled = 0;
        out->handles.clear();
        for (uint32_t i = 0; i < _large_handles; ++i) {
            out->handles.push_back(std::move(_fds.front()));
            _fds.pop_front();
        }
        return true;
    }
    if (_end - _start < kPrefix) return false;
    uint32_t size = 0, handles = 0;
    if (!take_frame_header(&size, &handles)) return false;
    const size_t available = _end - _start - kPrefix;
    if (available < size) {
        if (size > kChunk) {
            // Large body: move what arrived into its own storage and read the rest there.
            _large = BufferPool::take(size);
            _large.resize(size);
            std::memcpy(_large.data(), _buffer.data() + _start + kPrefix, available);
            _large_filled = available;
            _large_handles = handles;
            _start = _end = 0;
        }
        return false;
    }
    if (_fds.size() < handles) {
        _broken = true;
        return false;
    }
    out->bytes.assign(_buffer.begin() + static_cast<std::ptrdiff_t>(_start + kPrefix),
                      _buffer.begin() + static_cast<std::ptrdiff_t>(_start + kPrefix + size));
    out->handles.clear();
    for (uint32_t i = 0; i < handles; ++i) {
        out->handles.push_back(std::move(_fds.front()));
        _fds.pop_front();
    }
    _start += kPrefix + size;
    return true;
}

}  // namespace ipc
