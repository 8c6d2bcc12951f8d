#include "base/setting/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/util/atomic_file.h"

namespace base {
namespace setting {

namespace {

std::string errno_text(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

std::string parent_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool SettingsFile::read(const std::string& path, std::string& content, std::string& error) {
    // A save cut short by a kill left its temporary beside the file.
    (void)util::remove_stale_temporaries(parent_of(path));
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
    return util::replace_file_atomically(path, content, &error);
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
