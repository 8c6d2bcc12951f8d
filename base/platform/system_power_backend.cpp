#include "base/platform/system_power_backend.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include <boost/make_shared.hpp>

extern char** environ;

namespace base {
namespace platform {
namespace {

pid_t spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        return 0;
    }
    return pid;
}

// An assertion is a held logind inhibitor: a child that keeps the inhibit lock open.
class SystemdPowerBackend : public SystemPowerBackend {
public:
    int create_no_idle_sleep_assertion(const std::string& name, std::uint32_t& id) override {
        const pid_t pid = spawn({"systemd-inhibit", "--what=idle:sleep", "--who=TolmeraCumbrel", "--why=" + name,
                                 "--mode=block", "sleep", "infinity"});
        if (pid <= 0) {
            return 1;
        }
        id = static_cast<std::uint32_t>(pid);
        return 0;
    }
    int release_assertion(std::uint32_t id) override {
        const pid_t pid = static_cast<pid_t>(id);
        if (::kill(pid, SIGTERM) != 0) {
            return 1;
        }
        int status = 0;
        (void)::waitpid(pid, &status, 0);
        return 0;
    }
    int request_shutdown() override {
        const pid_t pid = spawn({"systemctl", "poweroff"});
        if (pid <= 0) {
            return 1;
        }
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
            return 1;
        }
        return WEXITSTATUS(status);
    }
};

std::mutex g_mutex;
boost::shared_ptr<SystemPowerBackend> g_backend;

}  // namespace

void set_system_power_backend(boost::shared_ptr<SystemPowerBackend> backend) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_backend = backend;
}

boost::shared_ptr<SystemPowerBackend> get_system_power_backend() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_backend) {
        g_backend = boost::make_shared<SystemdPowerBackend>();
    }
    return g_backend;
}

}  // namespace platform
}  // namespace base
