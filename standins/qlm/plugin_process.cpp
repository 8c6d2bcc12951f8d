#include "standins/qlm/plugin_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <cstdio>

#include "platform/ipc/invitation.h"

extern char** environ;

namespace qlm {

PluginProcess::PluginProcess(Options options) : _options(std::move(options)) {}

PluginProcess::~PluginProcess() { stop(); }

ipc::MessagePipe PluginProcess::start() {
    ipc::PlatformChannel channel;
    ipc::OutgoingInvitation invitation;
    _control = invitation.attach_message_pipe("cumbrel_plugin_pipe" + std::to_string(_options.plugin_id));
    std::vector<std::string> args = {
        _options.program,
        "--plugin_id=" + std::to_string(_options.plugin_id),
        "--plugin_file_path=" + _options.plugin_file,
        "--app_cache_path=" + _options.app_cache_dir,
        "--crash_report_url=" + _options.crash_report_url,
        "--enable_crash_report=0",
    };
    channel.prepare_to_pass_remote_endpoint(&args);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, _options.program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        _control.reset();
        return ipc::MessagePipe();
    }
    _pid = pid;
    channel.remote_process_launched();
    if (!ipc::OutgoingInvitation::send(std::move(invitation), channel.take_local_endpoint())) {
        stop();
        return ipc::MessagePipe();
    }
    auto [mine, theirs] = ipc::MessagePipe::create();
    std::vector<ipc::ScopedFd> handles;
    handles.push_back(theirs.take_socket());
    const char payload[] = "bind";
    if (_control.write_message(payload, sizeof(payload), std::move(handles)) != ipc::Result::kOk) {
        stop();
        return ipc::MessagePipe();
    }
    return std::move(mine);
}

int PluginProcess::wait_for_exit(int milliseconds) {
    for (int waited = 0;; waited += 10) {
        int status = 0;
        const pid_t done = ::waitpid(_pid, &status, WNOHANG);
        if (done == _pid) return status;
        if (done < 0 && errno != EINTR) return -1;
        if (waited >= milliseconds) return -2;
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

void PluginProcess::stop() {
    _control.reset();
    if (_pid <= 0) return;
    if (wait_for_exit(5000) == -2) {
        ::kill(_pid, SIGKILL);
        (void)wait_for_exit(5000);
    }
    _pid = -1;
}

int PluginProcess::reap() {
    _control.reset();
    if (_pid <= 0) return -1;
    int status = wait_for_exit(2000);
    if (status == -2) {
        ::kill(_pid, SIGKILL);
        status = wait_for_exit(5000);
    }
    _pid = -1;
    return status;
}

}  // namespace qlm
