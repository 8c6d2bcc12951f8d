#include "tools/testkit/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tools/testkit/wait_until.h"

extern char** environ;

namespace testkit {

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::string& log_path,
                           const std::map<std::string, std::string>& extra_env) {
    if (argv.empty()) {
        throw std::invalid_argument("empty argv");
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto key = entry.substr(0, entry.find('='));
        if (!extra_env.count(key)) env_text.push_back(entry);
    }
    for (auto& [k, v] : extra_env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    _pid = fork();
    if (_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (_pid == 0) {
        setpgid(0, 0);
        int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        execve(args[0], args.data(), envp.data());
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
}

ChildProcess::~ChildProcess() { stop(std::chrono::seconds(3)); }

bool ChildProcess::running() {
    if (_pid <= 0 || _reaped) return false;
    int status = 0;
    pid_t r = waitpid(_pid, &status, WNOHANG);
    if (r == _pid) {
        _reaped = true;
        _status = status;
        return false;
    }
    return r == 0;
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
    if (_pid <= 0) return -1;
    if (running()) {
        kill(-_pid, SIGTERM);
        kill(_pid, SIGTERM);
        if (!wait_until([&] { return !running(); }, grace, std::chrono::milliseconds(5))) {
            kill(-_pid, SIGKILL);
            kill(_pid, SIGKILL);
            int status = 0;
            if (waitpid(_pid, &status, 0) == _pid) {
                _reaped = true;
                _status = status;
            }
        }
    }
    return _status;
}

int ChildProcess::wait_exit(std::chrono::milliseconds deadline) {
    if (!wait_until([&] { return !running(); }, deadline, std::chrono::milliseconds(5))) return -1;
    return WIFEXITED(_status) ? WEXITSTATUS(_status) : -1;
}

namespace {

bool can_bind_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

}  // namespace

// Ports come from below the kernel's ephemeral range: a port the kernel hands out for bind(0)
// goes straight back into its pool, where a test running beside this one, or an outgoing
// connection, can get it before our server binds it. A random start keeps parallel tests apart.
int free_loopback_port() {
    constexpr int kFirst = 20000;
    constexpr int kCount = 12000;
    static std::atomic<unsigned> sequence{0};
    std::random_device seed;
    const unsigned start = seed() ^ (static_cast<unsigned>(getpid()) << 8) ^ sequence.fetch_add(7919);
    for (int i = 0; i < kCount; ++i) {
        const int port = kFirst + static_cast<int>((start + static_cast<unsigned>(i) * 7919u) % kCount);
        if (can_bind_loopback(port)) return port;
    }
    return -1;
}

bool wait_for_port(int port, std::chrono::milliseconds deadline) {
    return wait_until(
        [port] {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<uint16_t>(port));
            bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            if (ok) {
                // a connect to a port with no listener can meet itself when the kernel gives
                // the same number as the source port
                sockaddr_in local{};
                socklen_t len = sizeof local;
                ok = getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_port != addr.sin_port;
            }
            close(fd);
            return ok;
        },
        deadline, std::chrono::milliseconds(20));
}

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(std::string(path ? path : "") + ":/usr/sbin:/sbin:/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace testkit
