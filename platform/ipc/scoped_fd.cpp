#include "platform/ipc/scoped_fd.h"

#include <unistd.h>

namespace ipc {

void ScopedFd::reset(int fd) {
    if (_fd >= 0 && _fd != fd) {
        ::close(_fd);
    }
    _fd = fd;
}

}  // namespace ipc
