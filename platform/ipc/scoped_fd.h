#pragma once

#include <utility>

namespace ipc {

// Owns one file descriptor and closes it when it goes.
class ScopedFd {
public:
    ScopedFd() = default;
    explicit ScopedFd(int fd) : _fd(fd) {}
    ~ScopedFd() { reset(); }
    ScopedFd(ScopedFd&& other) noexcept : _fd(other.release()) {}
    ScopedFd& operator=(ScopedFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;

    int get() const { return _fd; }
    bool is_valid() const { return _fd >= 0; }
    int release() { return std::exchange(_fd, -1); }
    void reset(int fd = -1);

private:
    int _fd = -1;
};

}  // namespace ipc
