// Copying a folder tree into another place without overwriting what is there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <boost/filesystem.hpp>

#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/base/platform_api.h"
#include "merrowsdk/merrowmanager/merrow/sync_util.h"
#include "merrowsdk/merrowmanager/merrow_manager.h"

namespace merrow {

namespace {

namespace fs = boost::filesystem;

constexpr char kCopyTag[] = "副本";

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Copies the file's bytes and mode to a target that must not exist yet (O_EXCL: never over
// an item, also one that appears meanwhile). The kernel copies the bytes where it can.
bool copy_new_file(const std::string& source, const std::string& target) {
    Descriptor in;
    in.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat info {};
    if (in.fd < 0 || ::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    Descriptor out;
    out.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
    if (out.fd < 0) {
        return false;
    }
    bool in_kernel = true;
    std::vector<char> buffer;
    for (;;) {
        ssize_t moved = -1;
        if (in_kernel) {
            moved = ::copy_file_range(in.fd, nullptr, out.fd, nullptr, 1 << 30, 0);
            if (moved < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                in_kernel = false;
                continue;
            }
        } else {
            buffer.resize(1 << 20);
            moved = ::read(in.fd, buffer.data(), buffer.size());
            for (ssize_t done = 0; moved > 0 && done < moved;) {
                const ssize_t written = ::write(out.fd, buffer.data() + done, static_cast<std::size_t>(moved - done));
                if (written <= 0) {
                    moved = -1;
                    break;
                }
                done += written;
            }
        }
        if (moved < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::unlink(target.c_str());
            return false;
        }
        if (moved == 0) {
            return true;
        }
    }
}

}  // namespace

bool MerrowManager::is_ignore_copy_file(const std::string& path) {
    return !_sync_root_path.empty() &&
           path == _sync_root_path + base::platform::get_file_system_separator() + "desktop.ini";
}

int MerrowManager::safe_copy_file(const std::string& source, const std::string& destination) {
    try {
        if (is_ignore_copy_file(source)) {
            return 0;
        }
        std::string target = destination;
        boost::system::error_code error;
        if (fs::exists(fs::symlink_status(destination, error))) {
            const auto source_size = fs::file_size(source, error);
            const auto target_size = fs::file_size(destination, error);
            if (source_size == 0 ||
                (source_size == target_size && fs::last_write_time(source) == fs::last_write_time(destination))) {
                return 0;
            }
            if (source_size == target_size) {
                std::string source_md5;
                std::string target_md5;
                syncutil::get_file_md5(source, source_md5);
                syncutil::get_file_md5(destination, target_md5);
                internal_log(SDK_LOG_ERROR, "copy file md5 [%s] ; [%s]", source_md5.c_str(), target_md5.c_str());
                if (!source_md5.empty() && source_md5 == target_md5) {
                    return 0;
                }
            }
            if (syncutil::generate_conflict_file_name(destination, target, kCopyTag, false) != 0) {
                return 1;
            }
        }
        if (!copy_new_file(source, target)) {
            internal_log(SDK_LOG_ERROR, "copy file error [%s]", source.c_str());
            return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        internal_log(SDK_LOG_ERROR, "copy file error exception[%s]", error.what());
        return 2;
    }
}

int MerrowManager::copy_files(const std::string& source, const std::string& destination) {
    try {
        boost::system::error_code error;
        if (!fs::exists(destination, error)) {
            fs::create_directories(destination);
        }
        for (fs::directory_iterator it(source), end; it != end; ++it) {
            const auto status = it->symlink_status(error);
            if (error || fs::is_symlink(status) || !fs::exists(status)) {
                continue;
            }
            const std::string target = (fs::path(destination) / it->path().filename()).string();
            // A sub-folder that fails fails the whole copy: a half-copied root is no root.
            const int result = fs::is_directory(status) ? copy_files(it->path().string(), target)
                                                        : safe_copy_file(it->path().string(), target);
            if (result != 0) {
                internal_log(SDK_LOG_ERROR, "copy file error [%s]", it->path().string().c_str());
                return 1;
            }
        }
        return 0;
    } catch (const std::exception& error) {
        internal_log(SDK_LOG_ERROR, "copy file error exception[%s]", error.what());
        return 2;
    }
}

}  // namespace merrow
