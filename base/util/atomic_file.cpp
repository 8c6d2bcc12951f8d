#include "base/util/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace base {
namespace util {

namespace {

std::string errno_text(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

bool write_all(int fd, std::string_view content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void split_path(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The writer's pid of a temporary name of either form; 0 for any other name.
long writer_of(std::string_view name) {
    std::string_view rest;
    if (name.size() > 5 && name.front() == '.' && name.substr(name.size() - 4) == ".tmp") {
        rest = name.substr(0, name.size() - 4);  // ".NAME.PID.N"
    } else {
        const size_t mark = name.rfind(".tmp.");
        if (mark == std::string_view::npos || mark == 0) return 0;
        rest = name.substr(mark + 4);  // ".PID.N"
    }
    const size_t last = rest.rfind('.');
    if (last == std::string_view::npos || last == 0 || !all_digits(rest.substr(last + 1))) return 0;
    const size_t before = rest.rfind('.', last - 1);
    if (before == std::string_view::npos) return 0;
    const std::string_view pid = rest.substr(before + 1, last - before - 1);
    if (!all_digits(pid) || pid.size() > 9) return 0;
    return std::stol(std::string(pid));
}

}  // namespace

bool replace_file_atomically(const std::string& path, std::string_view content, std::string* error,
                             const AtomicWriteOptions& options) {
    static std::atomic<unsigned> sequence{0};
    std::string folder;
    std::string name;
    split_path(path, folder, name);
    const std::string unique = std::to_string(::getpid()) + "." + std::to_string(sequence.fetch_add(1));
    const std::string temporary = options.hidden_temporary ? folder + "/." + name + "." + unique + ".tmp"
                                                           : path + ".tmp." + unique;
    std::string reason;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          static_cast<mode_t>(options.mode));
    if (fd < 0) {
        if (error != nullptr) *error = errno_text("create temporary");
        return false;
    }
    if (!write_all(fd, content)) {
        reason = errno_text("write");
    } else if (::fsync(fd) != 0) {
        reason = errno_text("fsync");
    }
    if (::close(fd) != 0 && reason.empty()) reason = errno_text("close");
    if (reason.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) reason = errno_text("rename");
    if (!reason.empty()) {
        ::unlink(temporary.c_str());
        if (error != nullptr) *error = reason;
        return false;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

int remove_stale_temporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const long pid = writer_of(entry->d_name);
        if (pid <= 0) continue;
        // Only a writer that is gone for certain: a live or foreign process keeps its file.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace util
}  // namespace base
