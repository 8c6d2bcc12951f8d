#include "base/setting/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace base {
namespace setting {

namespace {

std::string errno_text(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

bool write_all(int fd, const std::string& content) {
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

std::string parent_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool SettingsFile::read(const std::string& path, std::string& content, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = errno_text("open");
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        error = "read failed";
        return false;
    }
    content = buffer.str();
    return true;
}

bool SettingsFile::replace(const std::string& path, const std::string& content, std::string& error) {
    static std::atomic<unsigned> sequence{0};
    const std::string temporary =
        path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(sequence.fetch_add(1));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno_text("create temporary");
        return false;
    }
    bool ok = write_all(fd, content);
    if (!ok) error = errno_text("write");
    if (ok && ::fsync(fd) != 0) {
        error = errno_text("fsync");
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = errno_text("close");
        ok = false;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno_text("rename");
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    const int dir = ::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool SettingsFile::create_empty(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno_text("create");
        return false;
    }
    ::close(fd);
    return true;
}

std::string SettingsFile::join(const std::string& folder, const std::string& name) {
    std::string base = folder;
    if (!base.empty() && base.back() == '/') base.pop_back();
    return base + '/' + name;
}

}  // namespace setting
}  // namespace base
