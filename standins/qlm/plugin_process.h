#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ipc/message_loop.h"
#include "platform/ipc/message_pipe.h"

namespace qlm {

// One plugin host process serving one plugin id. The child gets the channel on its command
// line and, through the invitation, a control pipe named after the plugin id; the interface
// pipe travels over the control pipe. The child ends when the control pipe closes.
class PluginProcess {
public:
    struct Options {
        std::string program;
        int plugin_id = 0;
        std::string plugin_file;
        std::string app_cache_dir;
        std::string crash_report_url;
    };

    explicit PluginProcess(Options options);
    ~PluginProcess();
    PluginProcess(const PluginProcess&) = delete;
    PluginProcess& operator=(const PluginProcess&) = delete;

    // Starts the child; the interface pipe's own end, or an invalid pipe when the start failed.
    ipc::MessagePipe start();
    // Closes the control pipe and waits for the child (killed when it does not end in time).
    void stop();
    // After the interface pipe broke: reaps the child. The exit status as waitpid gives it.
    int reap();
    pid_t pid() const { return _pid; }

private:
    int wait_for_exit(int milliseconds);

    Options _options;
    pid_t _pid = -1;
    ipc::MessagePipe _control;
};

}  // namespace qlm
