#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/ipc/message_loop.h"
#include "platform/ipc/message_pipe.h"
#include "tests/pluginipc/report_channel.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/sandbox.h"

namespace pluginipc_test {

// A test peer process for one plugin id, started the way the plugin host is started, with the
// parent's ends of its hand-off and report pipes, and a loop thread for this side's bindings.
class PeerSession {
public:
    explicit PeerSession(int plugin_id, const std::string& pipe_name = "");
    ~PeerSession();

    // Sends a hand-off message carrying one end of a new pipe; answers the other end.
    ipc::MessagePipe hand_off();
    // The next report, skipping none; false when none came before the deadline.
    bool next_report(Report* report, std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // The next report of the kind; reports of other kinds before it are dropped.
    bool next_report_of(ReportKind kind, Report* report,
                        std::chrono::milliseconds deadline = std::chrono::seconds(10));

    void close_hand_off() { _handoff.reset(); }
    testkit::ChildProcess& process() { return *_process; }
    const std::shared_ptr<ipc::MessageLoop>& loop() const { return _thread.loop(); }

private:
    testkit::Sandbox _sandbox;
    ipc::MessagePipe _handoff;
    ipc::MessagePipe _report;
    std::unique_ptr<testkit::ChildProcess> _process;
    ipc::Thread _thread{"test_client"};
};

// Where the test peer program was built.
std::string peer_program();

}  // namespace pluginipc_test
