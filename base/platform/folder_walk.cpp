#include "base/platform/folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <stdexcept>

#include "base/internal_log.h"

namespace base {
namespace platform {
namespace {

// The entry's kind; file systems that do not report it in the listing are asked directly.
unsigned char kind_of(const dirent* entry, const std::string& path) {
    if (entry->d_type != DT_UNKNOWN) {
        return entry->d_type;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return DT_UNKNOWN;
    }
    if (S_ISDIR(info.st_mode)) return DT_DIR;
    if (S_ISREG(info.st_mode)) return DT_REG;
    if (S_ISLNK(info.st_mode)) return DT_LNK;
    return DT_UNKNOWN;
}

bool walk(bool recursive, const std::string& root, const WalkVisitor& visitor, int& error, std::string& error_path,
          bool go_on_after_open_failure) {
    if (!visitor) {
        throw std::bad_function_call();
    }
    std::deque<std::string> folders{root};
    while (!folders.empty()) {
        const std::string folder = folders.front();
        folders.pop_front();
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) {
            error = errno;
            error_path = folder;
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "open dir failed, errno %d, path %s", error, folder.c_str());
            if (go_on_after_open_failure) {
                continue;
            }
            return false;
        }
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            const std::string path = folder + "/" + name;
            const unsigned char kind = kind_of(entry, path);
            bool go_on = true;
            if (kind == DT_DIR) {
                if (name == "." || name == "..") {
                    continue;
                }
                if (recursive) {
                    folders.push_back(path);
                }
                struct stat info {};
                const std::int64_t mtime = ::stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
                go_on = visitor(true, path, 0, mtime);
            } else if (kind == DT_REG) {
                struct stat info {};
                if (::stat(path.c_str(), &info) != 0) {
                    if (errno == ENOENT) {
                        continue;  // removed since the listing: nothing left to report
                    }
                    error = errno;
                    error_path = path;
                    if (go_on_after_open_failure) {
                        internal_log(LOG_ERROR, BASE_LOG_TAGS, "stat failed with errno %d path %s", error, path.c_str());
                    } else {
                        internal_log(LOG_ERROR, BASE_LOG_TAGS, "stat failed with errno %d", error);
                    }
                    ::closedir(dir);
                    return false;
                }
                go_on = visitor(false, path, static_cast<std::int64_t>(info.st_size), info.st_mtime);
            } else {
                internal_log(LOG_DETAIL, BASE_LOG_TAGS, "skip non-regular file, type %d, path %s", kind, path.c_str());
                continue;
            }
            if (!go_on) {
                internal_log(LOG_NOTICE, BASE_LOG_TAGS, "user cancel find procedure!");
                break;
            }
        }
        ::closedir(dir);
    }
    return true;
}

}  // namespace

bool walk_dir(bool recursive, const std::string& root, const WalkVisitor& visitor, int& error,
              std::string& error_path) {
    return walk(recursive, root, visitor, error, error_path, false);
}

bool walk_dir_without_break(bool recursive, const std::string& root, const WalkVisitor& visitor, int& error,
                            std::string& error_path) {
    return walk(recursive, root, visitor, error, error_path, true);
}

}  // namespace platform
}  // namespace base
