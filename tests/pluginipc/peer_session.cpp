#include "tests/pluginipc/peer_session.h"

#include <poll.h>

#include <cstdlib>

#include "platform/ipc/invitation.h"

namespace pluginipc_test {

std::string peer_program() { return PLUGINIPC_TEST_PEER; }

PeerSession::PeerSession(int plugin_id, const std::string& pipe_name) {
    ipc::PlatformChannel channel;
    ipc::OutgoingInvitation invitation;
    const std::string name = pipe_name.empty() ? "cumbrel_plugin_pipe" + std::to_string(plugin_id) : pipe_name;
    _handoff = invitation.attach_message_pipe(name);
    _report = invitation.attach_message_pipe("report");
    std::vector<std::string> argv = {peer_program(), "--plugin-id=" + std::to_string(plugin_id)};
    channel.prepare_to_pass_remote_endpoint(&argv);
    _process = std::make_unique<testkit::ChildProcess>(argv, _sandbox.file("peer.log"));
    channel.remote_process_launched();
    ipc::OutgoingInvitation::send(std::move(invitation), channel.take_local_endpoint());
    _thread.start();
}

PeerSession::~PeerSession() {
    _thread.stop();
    _handoff.reset();
    _process->wait_exit(std::chrono::seconds(5));
}

ipc::MessagePipe PeerSession::hand_off() {
    auto [mine, theirs] = ipc::MessagePipe::create();
    std::vector<ipc::ScopedFd> handles;
    handles.push_back(theirs.take_socket());
    const char payload[] = "bind";
    _handoff.write_message(payload, sizeof(payload), std::move(handles));
    return std::move(mine);
}

bool PeerSession::next_report(Report* report, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        ipc::Bytes payload;
        std::vector<ipc::ScopedFd> handles;
        const ipc::Result r = _report.read_message(&payload, &handles);
        if (r == ipc::Result::kOk) return parse_report(payload, report);
        if (r != ipc::Result::kShouldWait) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{_report.fd(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
}

bool PeerSession::next_report_of(ReportKind kind, Report* report, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (!next_report(report, left)) return false;
        if (report->kind == kind) return true;
    }
    return false;
}

}  // namespace pluginipc_test
