// The far end of the two-process tests: started like the plugin host (the channel on the
// command line, a named hand-off pipe in the invitation), it binds an echoing server of its
// plugin id on the interface pipe of the first hand-off (later hand-offs are ignored and their
// pipes closed), reports what reaches it on a report pipe, and ends when the hand-off pipe
// closes.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ipc/invitation.h"
#include "platform/ipc/message_loop.h"
#include "platform/ipc/pipe_watcher.h"
#include "platform/ipc/receiver.h"
#include "platform/ipc/remote.h"
#include "pluginsystem/solution/mojom/ai_engine_mojom_test_support.h"
#include "pluginsystem/solution/mojom/asr_mojom_test_support.h"
#include "pluginsystem/solution/mojom/p2p_mojom_test_support.h"
#include "pluginsystem/solution/mojom/video_mojom_test_support.h"
#include "tests/pluginipc/report_channel.h"

namespace {

using namespace plugin::mojom;
using pluginipc_test::ReportKind;
using pluginipc_test::ReportWriter;

constexpr uint32_t kCallbackSeed = 4242;

class Served {
public:
    virtual ~Served() = default;
    virtual void bind(ipc::MessagePipe pipe, std::shared_ptr<ipc::MessageLoop> loop) = 0;
};

// Calls every method of a callback interface once with the sample arguments of kCallbackSeed.
template <typename Callback>
std::shared_ptr<ipc::Remote<Callback>> call_back(ipc::MessagePipe pipe, std::shared_ptr<ipc::MessageLoop> loop,
                                                 const std::vector<test_support::MethodSample>& samples) {
    auto remote = std::make_shared<ipc::Remote<Callback>>();
    remote->bind(std::move(pipe), std::move(loop));
    for (const auto& sample : samples) {
        sample.invoke(remote->get(), kCallbackSeed, nullptr, nullptr);
    }
    return remote;
}

template <typename Interface, typename Echo>
class EchoServer : public Served {
public:
    EchoServer(ReportWriter* report, std::function<void(uint32_t, ipc::MessagePipe)> handoff)
        : _echo(
              [report](uint32_t ordinal, ipc::Message params) {
                  report->send(ReportKind::kCall, ordinal, params.bytes.data(), params.bytes.size());
              },
              std::move(handoff)),
          _receiver(&_echo), _report(report) {}

    void bind(ipc::MessagePipe pipe, std::shared_ptr<ipc::MessageLoop> loop) override {
        _receiver.bind(std::move(pipe), std::move(loop));
        ReportWriter* report = _report;
        ipc::Receiver<Interface>* receiver = &_receiver;
        _receiver.set_disconnect_handler(
            [report, receiver] { report->send_text(ReportKind::kDisconnected, 0, receiver->last_error()); });
    }

private:
    Echo _echo;
    ipc::Receiver<Interface> _receiver;
    ReportWriter* _report;
};

struct Peer {
    int plugin_id = 0;
    std::unique_ptr<ReportWriter> report;
    std::unique_ptr<ipc::Thread> dispatch;
    std::unique_ptr<Served> server;
    std::vector<std::shared_ptr<void>> callbacks;

    void handoff(uint32_t, ipc::MessagePipe pipe) {
        auto loop = dispatch->loop();
        switch (plugin_id) {
            case 1000:
                callbacks.push_back(call_back<P2pGetInfoCallback>(std::move(pipe), loop,
                                                                  test_support::P2pGetInfoCallback_samples()));
                break;
            case 1004:
                callbacks.push_back(call_back<AsrCallback>(std::move(pipe), loop, test_support::AsrCallback_samples()));
                break;
            case 3:
                callbacks.push_back(call_back<VideoCallback>(std::move(pipe), loop, test_support::VideoCallback_samples()));
                break;
        }
    }

    std::unique_ptr<Served> make_server() {
        auto handoff = [this](uint32_t ordinal, ipc::MessagePipe pipe) { this->handoff(ordinal, std::move(pipe)); };
        ReportWriter* r = report.get();
        switch (plugin_id) {
            case 1000:
                return std::make_unique<EchoServer<p2pServer, test_support::p2pServerEcho>>(r, handoff);
            case 3:
                return std::make_unique<EchoServer<VideoServer, test_support::VideoServerEcho>>(r, handoff);
            case 1003:
                return std::make_unique<EchoServer<AIEngineServer, test_support::AIEngineServerEcho>>(r, handoff);
            case 1004:
                return std::make_unique<EchoServer<AsrServer, test_support::AsrServerEcho>>(r, handoff);
        }
        return nullptr;
    }
};

}  // namespace

int main(int argc, char** argv) {
    Peer peer;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--plugin-id=", 12) == 0) peer.plugin_id = std::atoi(argv[i] + 12);
    }
    ipc::ScopedFd channel = ipc::PlatformChannel::recover_from_command_line(argc, argv);
    if (!channel.is_valid()) return 255;
    ipc::IncomingInvitation invitation = ipc::IncomingInvitation::accept(std::move(channel));
    if (!invitation.is_valid()) return 255;
    ipc::MessagePipe handoff = invitation.extract_message_pipe("cumbrel_plugin_pipe" + std::to_string(peer.plugin_id));
    ipc::MessagePipe report = invitation.extract_message_pipe("report");
    if (!handoff.is_valid() || !report.is_valid()) return 255;
    peer.report = std::make_unique<ReportWriter>(std::move(report));
    ipc::set_error_reporter([&peer](const std::string& text) { peer.report->send_text(ReportKind::kRefused, 0, text); });

    peer.dispatch = std::make_unique<ipc::Thread>("peer_dispatch");
    peer.dispatch->start();
    peer.server = peer.make_server();
    if (!peer.server) return 255;

    bool bound = false;
    auto loop = ipc::MessageLoop::create();
    ipc::PipeWatcher watcher(loop);
    watcher.watch(&handoff, [&](ipc::Result result) {
        if (result != ipc::Result::kOk) {
            loop->quit();
            return;
        }
        ipc::Bytes payload, last_payload;
        std::vector<ipc::ScopedFd> handles, last_handles;
        ipc::Result r;
        while ((r = handoff.read_message(&payload, &handles)) == ipc::Result::kOk) {
            last_payload = std::move(payload);
            last_handles = std::move(handles);
        }
        if (r == ipc::Result::kFailedPrecondition) {
            loop->quit();
            return;
        }
        if (last_payload.empty() || last_handles.empty()) return;
        if (bound) {
            // One server per host: its binding stays, the new pipe goes.
            last_handles.clear();
            peer.report->send_text(ReportKind::kIgnored, static_cast<uint32_t>(peer.plugin_id), "");
            return;
        }
        bound = true;
        auto pipe = std::make_shared<ipc::MessagePipe>(std::move(last_handles[0]));
        ipc::run_and_wait(peer.dispatch->loop(), [&peer, pipe] {
            peer.server->bind(std::move(*pipe), peer.dispatch->loop());
            peer.report->send_text(ReportKind::kBound, static_cast<uint32_t>(peer.plugin_id), "");
        });
    });
    loop->run();
    ipc::run_and_wait(peer.dispatch->loop(), [&peer] {
        peer.server.reset();
        peer.callbacks.clear();
    });
    peer.dispatch->stop();
    return 0;
}
