#include "merrowsdk/base/platform_api.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include <boost/filesystem.hpp>

#include "base/platform/desktop_backend.h"
#include "base/platform/mount_notify.h"
#include "base/platform/system_power_backend.h"
#include "base/platform/user_folders.h"
#include "base/timer/clock.h"
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/base/util.h"

namespace fs = boost::filesystem;

namespace base {
namespace platform {
inline namespace engine {
namespace {

const char kPersonalPrefix[] = "/_zdx_.appdata/ent/personal/";
const char kSharedPrefix[] = "/_zdx_.appdata/ent/sharedir/";
constexpr std::size_t kPrefixLength = 28;

std::mutex g_sleep_mutex;
std::uint32_t g_sleep_assertion = 0;

bool begins_with(const std::string& text, const char* prefix) { return text.compare(0, kPrefixLength, prefix) == 0; }

}  // namespace

int walk_dir(bool recursive, const std::string& root, const WalkDirVisitor& visitor, int& error_number,
             std::string& error_path) {
    std::deque<std::string> queue;
    queue.push_back(root);
    std::string path;
    while (!queue.empty()) {
        const std::string folder = std::move(queue.front());
        queue.pop_front();
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) {
            error_number = errno;
            internal_log(SDK_LOG_ERROR, "open dir failed, errno %d, path %s", error_number, folder.c_str());
            error_path = folder;
            return 0;
        }
        const int dir_fd = ::dirfd(dir);
        while (struct dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                continue;
            }
            path.assign(folder);
            path.push_back('/');
            path.append(name);
            unsigned char type = entry->d_type;
            struct stat info {};
            bool have_info = false;
            if (type == DT_UNKNOWN) {
                // Some file systems report no type: ask lstat, so links stay skipped.
                if (::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                    continue;  // gone since readdir
                }
                have_info = true;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            bool is_dir = false;
            std::int64_t size = 0;
            std::int64_t mtime = 0;
            bool queued = false;
            if (type == DT_DIR) {
                is_dir = true;
                if (recursive) {
                    queue.push_back(path);
                    queued = true;
                }
                if (have_info || ::fstatat(dir_fd, name, &info, 0) == 0) {
                    mtime = static_cast<std::int64_t>(info.st_mtim.tv_sec);
                }
            } else if (type == DT_REG) {
                if (!have_info && ::fstatat(dir_fd, name, &info, 0) != 0) {
                    if (errno == ENOENT) {
                        continue;  // removed between readdir and stat: not the walk's end
                    }
                    error_number = errno;
                    error_path = path;
                    internal_log(SDK_LOG_ERROR, "stat failed with errno %d path %s", error_number, path.c_str());
                    ::closedir(dir);
                    return 0;
                }
                size = static_cast<std::int64_t>(info.st_size);
                mtime = static_cast<std::int64_t>(info.st_mtim.tv_sec);
            } else {
                internal_log(SDK_LOG_TRACE, "skip non-regular file, type %d, path %s", static_cast<int>(entry->d_type),
                             path.c_str());
                continue;
            }
            bool descend = true;
            if (!visitor(is_dir, path, size, mtime, descend)) {
                internal_log(SDK_LOG_INFO, "user cancel find procedure!");
                ::closedir(dir);
                return 1;
            }
            if (queued && !descend) {
                queue.pop_back();
            }
        }
        ::closedir(dir);
    }
    return 1;
}

std::int64_t get_file_size(const std::string& path, boost::system::error_code& error) {
    try {
        const auto size = fs::file_size(path, error);
        return error ? -1 : static_cast<std::int64_t>(size);
    } catch (const std::exception& e) {
        internal_log(SDK_LOG_TRACE, "get_file_size exception[%s][%s]", path.c_str(), e.what());
        return 0;
    }
}

std::int64_t get_file_size(const std::string& path) {
    boost::system::error_code error;
    return get_file_size(path, error);
}

std::int64_t get_last_write_time(const std::string& path, boost::system::error_code& error) {
    try {
        const auto time = fs::last_write_time(path, error);
        return error ? -1 : static_cast<std::int64_t>(time);
    } catch (const std::exception& e) {
        internal_log(SDK_LOG_TRACE, "get_file_mtime exception[%s][%s]", path.c_str(), e.what());
        return 0;
    }
}

std::int64_t get_last_write_time(const std::string& path) {
    boost::system::error_code error;
    return get_last_write_time(path, error);
}

void set_last_write_time(const std::string& path, std::int64_t seconds) {
    try {
        fs::last_write_time(path, static_cast<std::time_t>(seconds));
    } catch (const std::exception& e) {
        internal_log(SDK_LOG_TRACE, "set_last_write_time exception[%s][%s]", path.c_str(), e.what());
    }
}

bool create_directories(const std::string& path, boost::system::error_code& error) {
    try {
        return fs::create_directories(path, error);
    } catch (const std::exception& e) {
        internal_log(SDK_LOG_TRACE, "create_directories exception[%s][%s]", path.c_str(), e.what());
        return false;
    }
}

bool create_directories(const std::string& path) {
    boost::system::error_code error;
    return create_directories(path, error);
}

bool remove_file(const std::string& path, boost::system::error_code& error) {
    try {
        return fs::remove(path, error);
    } catch (const std::exception& e) {
        internal_log(SDK_LOG_TRACE, "remove_file exception[%s][%s]", path.c_str(), e.what());
        return false;
    }
}

bool remove_file(const std::string& path) {
    boost::system::error_code error;
    return remove_file(path, error);
}

std::int64_t remove_all_file(const std::string& path, boost::system::error_code& error) {
    try {
        const auto count = fs::remove_all(path, error);
        return count == static_cast<boost::uintmax_t>(-1) ? 0 : static_cast<std::int64_t>(count);
    } catch (const std::exception& e) {
        internal_log(SDK_LOG_TRACE, "remove_all_file exception[%s][%s]", path.c_str(), e.what());
        return 0;
    }
}

std::int64_t remove_all_file(const std::string& path) {
    boost::system::error_code error;
    return remove_all_file(path, error);
}

void rename_file(const std::string& from, const std::string& to, boost::system::error_code& error) {
    try {
        fs::rename(from, to, error);
    } catch (const std::exception& e) {
        internal_log(SDK_LOG_TRACE, "rename_file exception[%s][%s][%s]", from.c_str(), to.c_str(), e.what());
    }
}

void rename_file(const std::string& from, const std::string& to) {
    boost::system::error_code error;
    rename_file(from, to, error);
}

void copy_file(const std::string& from, const std::string& to, fs::copy_options option,
               boost::system::error_code& error) {
    try {
        fs::copy_file(from, to, option, error);
    } catch (const std::exception& e) {
        internal_log(SDK_LOG_TRACE, "copy_file exception[%s][%s][%s]", from.c_str(), to.c_str(), e.what());
    }
}

void resize_file(const std::string& path, std::uint64_t size, boost::system::error_code& error) {
    try {
        fs::resize_file(path, size, error);
    } catch (const std::exception& e) {
        internal_log(SDK_LOG_TRACE, "resize_file exception[%s][%lld][%s]", path.c_str(),
                     static_cast<long long>(size), e.what());
    }
}

void resize_file(const std::string& path, std::uint64_t size) {
    boost::system::error_code error;
    resize_file(path, size, error);
}

bool operate_file_with_sys(ESysFileOperate operation, const std::string& from, const std::string& to, int /*flags*/) {
    try {
        switch (operation) {
            case SYS_FILE_MOVE:
            case SYS_FILE_RENAME:
                fs::rename(from, to);
                break;
            case SYS_FILE_COPY:
                fs::copy(from, to);
                break;
            case SYS_FILE_REMOVE:
                fs::remove(from);
                break;
            default:
                break;
        }
    } catch (const std::exception&) {
        internal_log(SDK_LOG_WARNING, "operate_file_with_sys file type %d throw exception", static_cast<int>(operation));
        return false;
    }
    return true;
}

bool is_directory(const std::string& path) {
    try {
        return fs::is_directory(path);
    } catch (const std::exception&) {
        return false;
    }
}

std::string generate_entprise_relative_path(const std::string& server_path) {
    std::string folder;
    std::string rest;
    if (begins_with(server_path, kPersonalPrefix) || begins_with(server_path, kSharedPrefix)) {
        folder = begins_with(server_path, kPersonalPrefix) ? "自己可见" : "群组可见";
        const auto slash = server_path.find('/', kPrefixLength);
        rest = slash == std::string::npos ? std::string() : server_path.substr(slash);
    } else {
        folder = "全员可见";
        rest = server_path;
    }
    return folder + rest;
}

std::string generate_entprise_local_path(const std::string& local_root, const std::string& server_path) {
    std::string root = local_root;
    if (root.empty() || root.back() != '/') {
        root.push_back('/');
    }
    return root + generate_entprise_relative_path(server_path);
}

bool is_can_sync_root_dir_access(const std::string& sync_root, int& error) {
    error = 1000034;
    if (!MERROW_CHECK(!sync_root.empty())) {
        return false;
    }
    DIR* dir = ::opendir(sync_root.c_str());
    if (dir != nullptr) {
        ::closedir(dir);
        error = 0;
        return true;
    }
    // Linux says EACCES where the other system says EPERM: both are a refused permission.
    if (errno == EPERM || errno == EACCES) {
        error = 1006003;
    }
    return false;
}

bool is_removable_path(const std::string& path) {
    bool removable = false;
    if (!base::platform::get_is_removable_drive(path, removable)) {
        internal_log(SDK_LOG_ERROR, "mac:get_is_removable_drive error: %s", std::strerror(errno));
        return false;
    }
    if (!removable) {
        return false;
    }
    const std::string home = get_user_home_path();
    if (home.empty()) {
        return true;
    }
    return !base::util::is_child_path(home, path, true);
}

std::string get_user_home_path() {
    const std::string desktop = base::platform::get_sys_desktop_path();
    if (desktop.empty()) {
        return std::string();
    }
    const auto slash = desktop.find_last_of('/', desktop.size() > 1 && desktop.back() == '/' ? desktop.size() - 2
                                                                                         : std::string::npos);
    return slash == std::string::npos ? std::string() : desktop.substr(0, slash == 0 ? 1 : slash);
}

bool set_enable_sleep(bool enable) {
    std::lock_guard<std::mutex> lock(g_sleep_mutex);
    const auto backend = base::platform::get_system_power_backend();
    if (enable) {
        if (g_sleep_assertion != 0) {
            const int status = backend ? backend->release_assertion(g_sleep_assertion) : -1;
            if (status != 0) {
                internal_log(SDK_LOG_ERROR, "set_enable_sleep error,err return:%d", status);
                return false;
            }
            g_sleep_assertion = 0;
        } else {
            internal_log(SDK_LOG_WARNING, "set_enable_sleep skip");
        }
        return true;
    }
    if (g_sleep_assertion != 0) {
        internal_log(SDK_LOG_WARNING, "set_disable_sleep skip");
        return true;
    }
    std::uint32_t id = 0;
    const int status = backend ? backend->create_no_idle_sleep_assertion("TolmeraCumbrel Transfering File", id) : -1;
    if (status != 0) {
        internal_log(SDK_LOG_ERROR, "set_disable_sleep error,err return:%d", status);
        return false;
    }
    g_sleep_assertion = id;
    return true;
}

bool get_enable_sleep() {
    std::lock_guard<std::mutex> lock(g_sleep_mutex);
    return g_sleep_assertion == 0;
}

int open_file_with_default_app(const std::string& url) {
    if (!MERROW_CHECK(!url.empty())) {
        return 0;
    }
    // A text the opener would read as an option, or one with control bytes, is no URL.
    bool valid = url[0] != '-';
    for (const unsigned char c : url) {
        valid = valid && c >= 0x20 && c != 0x7f;
    }
    if (!MERROW_CHECK(valid)) {
        return 0;
    }
    if (const auto backend = base::platform::desktop_backend()) {
        backend->open_with(url, {"xdg-open", url});
    }
    return 0;
}

std::string get_computer_name() {
    char name[257] = {0};
    if (::gethostname(name, 256) != 0) {
        internal_log(SDK_LOG_ERROR, "获取计算名称出错");
        return std::string();
    }
    return std::string(name);
}

std::string get_system_encoding() {
    const char* codeset = ::nl_langinfo(CODESET);
    std::string name = codeset == nullptr ? std::string() : std::string(codeset);
    for (char& c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

void get_check_version_files(std::vector<std::string>& files) { files.push_back("../Resources/app.asar"); }

std::uint64_t change_to_small_end(std::uint64_t value) { return __builtin_bswap64(value); }

bool remove_file_attributes(const std::string& path, unsigned /*flags*/) { return MERROW_CHECK(!path.empty()); }

std::int64_t get_tick_count() { return base::timer::steady_ms(); }

bool is_local_file_exists(const std::string& path) {
    boost::system::error_code error;
    const auto status = fs::status(path, error);
    if (status.type() == fs::file_not_found) {
        return false;
    }
    if (error) {
        internal_log(SDK_LOG_TRACE, "is_local_file_exists exception[%s][%s]", path.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

char get_local_path_seperator() { return '/'; }
char get_file_system_separator() { return '/'; }
std::string get_sys_temp_path() { return std::string(); }
bool is_available_ntfs_system(const std::string&) { return false; }

bool is_sparse_file(const std::string&) { return false; }
bool create_sparse_file(const std::string&, std::int64_t, std::int64_t, bool) { return false; }
int free_sparse_file(const std::string&, std::int64_t, bool) { return 0; }
bool is_satiisfy_cloud_mirror_sys_version() { return false; }
void set_file_hidden(const std::string&, bool) {}
bool is_cumbrel_path(const std::string&) { return false; }
bool file_is_occupied(const std::string&) { return false; }
bool path_length_is_available(const std::string&, bool) { return true; }
int expand_path(const std::string&, std::string&, bool& is_expanded) {
    is_expanded = false;
    return 1;
}
int process_append_win_default_dir(std::string&) { return 1; }
int refresh_quick_entrance(const std::string&, const std::string&) { return 1; }
int register_library() { return 0; }
std::wstring utf8string_to_wstring(const std::string&) { return std::wstring(); }
std::wstring utf8string_to_wstring(const char*, std::size_t) { return std::wstring(); }
std::string wstring_to_utf8string(const std::wstring&) { return std::string(); }
std::string wstring_to_utf8string(const wchar_t*, std::size_t) { return std::string(); }

}  // namespace engine
}  // namespace platform
}  // namespace base
