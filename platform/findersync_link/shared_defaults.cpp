#include "platform/findersync_link/shared_defaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "base/util/atomic_file.h"

namespace findersync_link {

namespace {

bool plain_name(const std::string& name) {
    if (name.empty() || name.size() > 200 || name[0] == '.') {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool make_private_folder(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) {
            continue;
        }
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        return false;
    }
    return true;
}

std::string SharedDefaults::default_root() {
    if (const char* root = std::getenv("CUMBREL_APP_GROUP_ROOT"); root != nullptr && *root != '\0') {
        return root;
    }
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        config = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        config = std::string(home) + "/.config";
    } else {
        config = "/tmp/cumbrel-config-" + std::to_string(::getuid());
    }
    return config + "/cumbrel/group";
}

std::shared_ptr<SharedDefaults> SharedDefaults::open(const std::string& suite_name) {
    return open(default_root(), suite_name);
}

std::shared_ptr<SharedDefaults> SharedDefaults::open(const std::string& root, const std::string& suite_name) {
    if (root.empty() || !plain_name(suite_name)) {
        return nullptr;
    }
    std::string folder = root;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    folder += "/" + suite_name;
    if (!make_private_folder(folder)) {
        return nullptr;
    }
    // A write cut short by a kill left its hidden temporary behind.
    (void)base::util::remove_stale_temporaries(folder);
    return std::shared_ptr<SharedDefaults>(new SharedDefaults(folder));
}

bool SharedDefaults::valid_key(const std::string& key) { return plain_name(key); }

bool SharedDefaults::set(const std::string& key, const std::string& value) {
    if (!plain_name(key)) {
        return false;
    }
    return base::util::replace_file_atomically(_folder + "/" + key, value, nullptr, {0600, true});
}

bool SharedDefaults::remove(const std::string& key) {
    if (!plain_name(key)) {
        return false;
    }
    const std::string target = _folder + "/" + key;
    return ::unlink(target.c_str()) == 0 || errno == ENOENT;
}

bool SharedDefaults::get(const std::string& key, std::string& out) const {
    if (!plain_name(key)) {
        return false;
    }
    const std::string target = _folder + "/" + key;
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    out.swap(text);
    return true;
}

bool SharedDefaults::synchronize() {
    const int fd = ::open(_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace findersync_link
