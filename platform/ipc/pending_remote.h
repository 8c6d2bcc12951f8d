#pragma once

#include <utility>

#include "platform/ipc/message_pipe.h"

namespace ipc {

// A pipe end on its way to becoming a Remote<Interface> (the calling side).
template <typename Interface>
class PendingRemote {
public:
    PendingRemote() = default;
    explicit PendingRemote(MessagePipe pipe) : _pipe(std::move(pipe)) {}
    PendingRemote(PendingRemote&&) = default;
    PendingRemote& operator=(PendingRemote&&) = default;

    bool is_valid() const { return _pipe.is_valid(); }
    MessagePipe take_pipe() { return std::move(_pipe); }

private:
    MessagePipe _pipe;
};

// A pipe end on its way to becoming a Receiver<Interface> (the serving side).
template <typename Interface>
class PendingReceiver {
public:
    PendingReceiver() = default;
    explicit PendingReceiver(MessagePipe pipe) : _pipe(std::move(pipe)) {}
    PendingReceiver(PendingReceiver&&) = default;
    PendingReceiver& operator=(PendingReceiver&&) = default;

    bool is_valid() const { return _pipe.is_valid(); }
    MessagePipe take_pipe() { return std::move(_pipe); }

private:
    MessagePipe _pipe;
};

// Both ends of a new pipe for Interface.
template <typename Interface>
std::pair<PendingRemote<Interface>, PendingReceiver<Interface>> make_interface_pipe() {
    auto [a, b] = MessagePipe::create();
    return {PendingRemote<Interface>(std::move(a)), PendingReceiver<Interface>(std::move(b))};
}

}  // namespace ipc
