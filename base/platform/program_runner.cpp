#include "base/platform/program_runner.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace base {
namespace platform {

namespace {

pid_t spawn(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) {
        return -1;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

}  // namespace

int run_program(const std::vector<std::string>& argv) {
    const pid_t pid = spawn(argv);
    return pid < 0 ? -1 : wait_for(pid);
}

bool start_program(const std::vector<std::string>& argv) {
    const pid_t pid = spawn(argv);
    if (pid < 0) {
        return false;
    }
    std::thread([pid] { wait_for(pid); }).detach();
    return true;
}

}  // namespace platform
}  // namespace base
