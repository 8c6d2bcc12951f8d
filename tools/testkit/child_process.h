#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace testkit {

// A child program started with an argument vector (never a shell); stopped with SIGTERM,
// then SIGKILL, when the object goes. Output goes to the given log file.
class ChildProcess {
public:
    ChildProcess(std::vector<std::string> argv, const std::string& log_path = "/dev/null",
                 const std::map<std::string, std::string>& extra_env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return _pid; }
    bool running();
    // Sends SIGTERM and waits; answers the exit status as waitpid gives it (-1 if unknown).
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
    // Waits for a normal exit; answers the exit code, or -1 on a signal or time-out.
    int wait_exit(std::chrono::milliseconds deadline = std::chrono::seconds(30));

private:
    pid_t _pid = -1;
    int _status = -1;
    bool _reaped = false;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_loopback_port();
// True once something accepts connections on 127.0.0.1:port.
bool wait_for_port(int port, std::chrono::milliseconds deadline = std::chrono::seconds(15));
// Full path of a program on PATH (also /usr/sbin), or empty.
std::string find_program(const std::string& name);

}  // namespace testkit
