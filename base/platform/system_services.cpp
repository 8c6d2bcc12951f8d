#include "base/platform/system_services.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "base/internal_log.h"
#include "base/platform/system_power_backend.h"

extern char** environ;

namespace base {
namespace platform {
namespace {

// Four characters of an event id, as the system writes them.
constexpr std::uint32_t kShutdownEvent = ('s' << 24) | ('h' << 16) | ('u' << 8) | 't';

std::mutex g_sleep_mutex;
std::uint32_t g_assertion_id = 0;

std::string real_path(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program of a bundle: Contents/MacOS/<bundle name>, else the only program there.
std::string bundle_executable(std::string bundle) {
    while (bundle.size() > 1 && bundle.back() == '/') {
        bundle.pop_back();
    }
    const std::string folder = bundle + "/Contents/MacOS";
    const std::size_t slash = bundle.find_last_of('/');
    std::string name = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
    name = name.substr(0, name.size() - 4);
    if (is_executable_file(folder + "/" + name)) {
        return folder + "/" + name;
    }
    std::string found;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string candidate = folder + "/" + entry->d_name;
            if (entry->d_name[0] != '.' && is_executable_file(candidate)) {
                found = found.empty() ? candidate : std::string();
                if (found.empty()) {
                    break;  // more than one: not ours to guess
                }
            }
        }
        ::closedir(dir);
    }
    return found;
}

}  // namespace

bool set_enable_sleep(bool enable) {
    std::lock_guard<std::mutex> lock(g_sleep_mutex);
    const boost::shared_ptr<SystemPowerBackend> backend = get_system_power_backend();
    if (enable) {
        if (g_assertion_id == 0) {
            internal_log(LOG_WARNING, BASE_LOG_TAGS, "set_enable_sleep skip");
            return true;
        }
        const int status = backend->release_assertion(g_assertion_id);
        if (status != 0) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "set_enable_sleep error,err return:%d", status);
            return false;
        }
        g_assertion_id = 0;
        return true;
    }
    if (g_assertion_id != 0) {
        internal_log(LOG_WARNING, BASE_LOG_TAGS, "set_disable_sleep skip");
        return true;
    }
    std::uint32_t id = 0;
    const int status = backend->create_no_idle_sleep_assertion("TolmeraCumbrel Transfering File", id);
    if (status != 0 || id == 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "set_disable_sleep error,err return:%d", status);
        g_assertion_id = 0;
        return false;
    }
    g_assertion_id = id;
    return true;
}

bool get_enable_sleep() {
    std::lock_guard<std::mutex> lock(g_sleep_mutex);
    return g_assertion_id == 0;
}

int send_apple_event_to_system(std::uint32_t event_id) {
    if (event_id != kShutdownEvent) {
        return -1;  // no other system event is served here
    }
    return get_system_power_backend()->request_shutdown();
}

bool shutdown_system() {
    const int status = send_apple_event_to_system(kShutdownEvent);
    if (status != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "shutdown_system err:%d", status);
        return false;
    }
    return true;
}

void hide_cursor() {}
void show_cursor() {}

bool launch_exe_with_param(const std::string& exe_path, const std::vector<std::string>& params) {
    if (exe_path.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "launch_exe_with_param exe_path is empty");
        return false;
    }
    if (::access(exe_path.c_str(), F_OK) != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "launch_exe_with_param exe_path not exists: %s", exe_path.c_str());
        return false;
    }
    std::string program = exe_path;
    if (ends_with(exe_path, ".app") || ends_with(exe_path, ".app/")) {
        program = bundle_executable(exe_path);
        if (program.empty()) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "launch_exe_with_param failed to find executable in bundle: %s",
                         exe_path.c_str());
            return false;
        }
    }
    std::vector<char*> args{const_cast<char*>(program.c_str())};
    for (const std::string& param : params) {
        args.push_back(const_cast<char*>(param.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ);
    if (error != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "launch_exe_with_param failed: %s", std::strerror(error));
        return false;
    }
    // Reaped in the background so that it leaves no zombie behind.
    std::thread([pid] {
        int status = 0;
        (void)::waitpid(pid, &status, 0);
    }).detach();
    return true;
}

void kill_process_by_path(const std::string& exe_path) {
    try {
        const std::string wanted = real_path(exe_path);
        if (wanted.empty()) {
            return;
        }
        const std::string root = "/proc";
        DIR* dir = ::opendir(root.c_str());
        if (dir == nullptr) {
            return;
        }
        const pid_t self = ::getpid();
        const uid_t owner = ::geteuid();
        while (dirent* entry = ::readdir(dir)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != '\0' || pid == self) {
                continue;
            }
            const std::string folder = root + "/" + entry->d_name;
            char target[4097];
            const ssize_t size = ::readlink((folder + "/exe").c_str(), target, sizeof(target) - 1);
            if (size <= 0) {
                continue;
            }
            struct stat info {};
            if (std::string(target, static_cast<std::size_t>(size)) != wanted || ::stat(folder.c_str(), &info) != 0 ||
                info.st_uid != owner) {
                continue;
            }
            (void)::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        ::closedir(dir);
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "kill_process_by_path exception[%s]", e.what());
    }
}

}  // namespace platform
}  // namespace base
