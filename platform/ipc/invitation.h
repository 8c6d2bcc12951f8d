#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/ipc/message_pipe.h"
#include "platform/ipc/scoped_fd.h"

namespace ipc {

// The command-line switch under which a child finds its end of the channel to its parent.
constexpr const char* kChannelHandleSwitch = "mojo-platform-channel-handle";

// A socket pair between a parent and the child it starts: the parent keeps the local end and
// hands the remote end down by inheritance, naming it on the child's command line.
class PlatformChannel {
public:
    PlatformChannel();

    // Makes the remote end inheritable and appends "--<switch>=<fd>" to the child's arguments.
    void prepare_to_pass_remote_endpoint(std::vector<std::string>* argv);
    // Call once the child is started: the parent's copy of the remote end is closed.
    void remote_process_launched() { _remote.reset(); }

    ScopedFd take_local_endpoint() { return std::move(_local); }
    ScopedFd take_remote_endpoint() { return std::move(_remote); }

    // The child's side: the socket named under the switch, or an invalid fd when the switch is
    // missing, malformed or names no socket.
    static ScopedFd recover_from_command_line(const std::vector<std::string>& argv);
    static ScopedFd recover_from_command_line(int argc, const char* const* argv);

private:
    ScopedFd _local;
    ScopedFd _remote;
};

// The parent's invitation: named message pipes whose other ends travel to the child in one
// message over the channel.
class OutgoingInvitation {
public:
    // A new pipe under name; answers the parent's end.
    MessagePipe attach_message_pipe(const std::string& name);
    // Sends the attached ends over the channel; false when the channel is gone.
    static bool send(OutgoingInvitation invitation, ScopedFd channel);

private:
    std::vector<std::pair<std::string, MessagePipe>> _attached;
};

// The child's side of the invitation.
class IncomingInvitation {
public:
    // Waits for the invitation on the channel. An invalid invitation (is_valid false) when the
    // channel closes, the deadline passes or the message is malformed.
    static IncomingInvitation accept(ScopedFd channel,
                                     std::chrono::milliseconds deadline = std::chrono::seconds(30));

    bool is_valid() const { return _valid; }
    // The pipe attached under name (once); an invalid pipe when there is none.
    MessagePipe extract_message_pipe(const std::string& name);

private:
    bool _valid = false;
    std::map<std::string, MessagePipe> _pipes;
};

}  // namespace ipc
