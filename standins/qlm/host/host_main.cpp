// The plugin host the library starts: one process per plugin id. It takes its channel from
// the command line, the control pipe "cumbrel_plugin_pipe<id>" from the invitation and the
// interface pipe from the first control message, serves the plugin's interface on it, and
// ends with status 0 once the control pipe closes (255 when it cannot start).
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ipc/invitation.h"
#include "platform/ipc/message_loop.h"
#include "platform/ipc/receiver.h"
#include "standins/qlm/host/ai_engine_server.h"
#include "standins/qlm/host/asr_server.h"
#include "standins/qlm/host/p2p_server.h"
#include "standins/qlm/qlm_plugin_sdk.h"

namespace {

constexpr int kStartFailed = 255;

std::map<std::string, std::string> read_switches(int argc, char** argv) {
    std::map<std::string, std::string> switches;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) continue;
        const auto equals = arg.find('=');
        if (equals == std::string::npos) {
            switches[arg.substr(2)] = std::string();
        } else {
            switches[arg.substr(2, equals - 2)] = arg.substr(equals + 1);
        }
    }
    return switches;
}

// Blocks until a message can be read or the pipe closed; false once the peer is gone.
bool next_message(ipc::MessagePipe& pipe, ipc::Bytes* payload, std::vector<ipc::ScopedFd>* handles) {
    for (;;) {
        const ipc::Result result = pipe.read_message(payload, handles);
        if (result == ipc::Result::kOk) return true;
        if (result != ipc::Result::kShouldWait) return false;
        pollfd poll_fd{pipe.fd(), POLLIN, 0};
        (void)::poll(&poll_fd, 1, -1);
    }
}

class Served {
public:
    virtual ~Served() = default;
};

template <typename Interface, typename Server>
class ServedInterface : public Served {
public:
    ServedInterface(std::unique_ptr<Server> server, ipc::MessagePipe pipe, std::shared_ptr<ipc::MessageLoop> loop)
        : _server(std::move(server)), _receiver(_server.get()) {
        _receiver.bind(std::move(pipe), std::move(loop));
    }

private:
    std::unique_ptr<Server> _server;
    ipc::Receiver<Interface> _receiver;
};

}  // namespace

int main(int argc, char** argv) {
    auto switches = read_switches(argc, argv);
    const int plugin_id = std::atoi(switches["plugin_id"].c_str());
    const std::string plugin_file = switches["plugin_file_path"];
    if (plugin_id < 1 || plugin_file.empty() || switches["app_cache_path"].empty() ||
        switches["crash_report_url"].empty() || switches["enable_crash_report"].empty()) {
        std::fprintf(stderr, "qlm_plugin_host: missing switches\n");
        return kStartFailed;
    }
    ipc::ScopedFd channel = ipc::PlatformChannel::recover_from_command_line(argc, argv);
    if (!channel.is_valid()) return kStartFailed;
    ipc::IncomingInvitation invitation = ipc::IncomingInvitation::accept(std::move(channel));
    if (!invitation.is_valid()) return kStartFailed;
    ipc::MessagePipe control = invitation.extract_message_pipe("cumbrel_plugin_pipe" + std::to_string(plugin_id));
    if (!control.is_valid()) return kStartFailed;

    ipc::Bytes payload;
    std::vector<ipc::ScopedFd> handles;
    if (!next_message(control, &payload, &handles) || payload.empty() || handles.empty()) return kStartFailed;
    ipc::MessagePipe interface_pipe(std::move(handles.front()));

    ipc::Thread thread("plugin_server_ipc");
    thread.start();
    std::unique_ptr<Served> served;
    ipc::run_and_wait(thread.loop(), [&] {
        auto loop = thread.loop();
        switch (plugin_id) {
            case PLUGIN_ID_P2P:
                served = std::make_unique<ServedInterface<plugin::mojom::p2pServer, qlmhost::P2pServer>>(
                    std::make_unique<qlmhost::P2pServer>(plugin_file, loop), std::move(interface_pipe), loop);
                break;
            case PLUGIN_ID_AI_ENGINE:
                served = std::make_unique<ServedInterface<plugin::mojom::AIEngineServer, qlmhost::AIEngineServer>>(
                    std::make_unique<qlmhost::AIEngineServer>(), std::move(interface_pipe), loop);
                break;
            case PLUGIN_ID_ASR:
                served = std::make_unique<ServedInterface<plugin::mojom::AsrServer, qlmhost::AsrServer>>(
                    std::make_unique<qlmhost::AsrServer>(loop), std::move(interface_pipe), loop);
                break;
            default: break;
        }
    });
    if (!served) return kStartFailed;

    // Later control messages carry nothing this host uses; their pipes close.
    while (next_message(control, &payload, &handles)) handles.clear();
    ipc::run_and_wait(thread.loop(), [&] { served.reset(); });
    thread.stop();
    return 0;
}
