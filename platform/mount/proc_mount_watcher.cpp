#include "platform/mount/proc_mount_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <sstream>

namespace platform {
namespace mount {
namespace {

std::string unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::string read_all(int fd) {
    std::string text;
    char buffer[8192];
    ::lseek(fd, 0, SEEK_SET);
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(const std::string& text) {
    // id parent major:minor root mount-point options [optional...] - fstype source super-options
    std::vector<MountEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        MountEntry entry;
        std::string parent, device, root, options, field;
        if (!(fields >> entry.mount_id >> parent >> device >> root >> entry.mount_point >> options)) {
            continue;
        }
        if (std::sscanf(device.c_str(), "%u:%u", &entry.major, &entry.minor) != 2) {
            continue;
        }
        while (fields >> field && field != "-") {
        }
        if (!(fields >> entry.fs_type >> entry.source)) {
            continue;
        }
        entry.mount_point = unescape(entry.mount_point);
        entry.source = unescape(entry.source);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::unique_ptr<MountWatcher> make_mount_watcher(const std::string& mountinfo) {
    return std::make_unique<ProcMountWatcher>(mountinfo);
}

ProcMountWatcher::~ProcMountWatcher() {
    stop();
}

std::vector<MountEntry> ProcMountWatcher::read_table(int fd) {
    return parse_mountinfo(read_all(fd));
}

std::vector<MountEntry> ProcMountWatcher::entries() {
    const int fd = ::open(_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    auto table = read_table(fd);
    ::close(fd);
    return table;
}

int ProcMountWatcher::start(MountCallback callback) {
    std::lock_guard<std::mutex> lock(_control);
    if (_thread.joinable()) {
        return EBUSY;
    }
    if (!callback) {
        return EINVAL;
    }
    const int fd = ::open(_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    if (::pipe2(_wake, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    _callback = std::move(callback);
    _thread = std::thread(&ProcMountWatcher::run, this, fd);
    return 0;
}

void ProcMountWatcher::stop() {
    std::lock_guard<std::mutex> lock(_control);
    if (!_thread.joinable()) {
        return;
    }
    const char byte = 1;
    (void)!::write(_wake[1], &byte, 1);
    _thread.join();
    ::close(_wake[0]);
    ::close(_wake[1]);
    _wake[0] = _wake[1] = -1;
    _callback = nullptr;
}

void ProcMountWatcher::run(int fd) {
    std::set<int> known;
    for (const MountEntry& entry : read_table(fd)) {
        known.insert(entry.mount_id);
    }
    for (;;) {
        struct pollfd fds[2] = {{fd, POLLPRI, 0}, {_wake[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || (fds[1].revents & POLLIN)) {
            break;
        }
        if (fds[0].revents & (POLLPRI | POLLERR)) {
            std::set<int> now;
            for (const MountEntry& entry : read_table(fd)) {
                now.insert(entry.mount_id);
                if (known.count(entry.mount_id) == 0) {
                    _callback(entry);
                }
            }
            known.swap(now);
        }
    }
    ::close(fd);
}

}  // namespace mount
}  // namespace platform
