#pragma once

#include <functional>
#include <memory>

#include "platform/ipc/connection.h"
#include "platform/ipc/message_loop.h"
#include "platform/ipc/pending_remote.h"

namespace ipc {

// The serving side of an interface on a pipe: validated requests reach the implementation
// one at a time, in order, on the loop the receiver is bound to. Replies may be sent from
// any thread. Bind, reset and destroy it on that loop (or while the loop is not running).
template <typename Interface>
class Receiver {
public:
    explicit Receiver(Interface* implementation) : _implementation(implementation) {}
    ~Receiver() { reset(); }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    bool bind(PendingReceiver<Interface> pending, std::shared_ptr<MessageLoop> loop) {
        return bind(pending.take_pipe(), std::move(loop));
    }
    bool bind(MessagePipe pipe, std::shared_ptr<MessageLoop> loop) {
        reset();
        if (!pipe.is_valid() || !loop) return false;
        _connection = Connection::create(std::move(pipe), std::move(loop), Interface::Spec_(),
                                         Connection::Role::kReceiver);
        Interface* implementation = _implementation;
        _connection->start([implementation](Message&& message, const MethodSpec& method,
                                            const Responder& responder) {
            return Interface::Stub_::accept(implementation, std::move(message), method, responder);
        });
        return true;
    }
    // A new pipe: this side serves it, the other end is returned for the caller.
    PendingRemote<Interface> bind_new_pipe_and_pass_remote(std::shared_ptr<MessageLoop> loop) {
        auto [remote, receiver] = make_interface_pipe<Interface>();
        bind(std::move(receiver), std::move(loop));
        return std::move(remote);
    }

    void reset() {
        if (_connection) _connection->close();
        _connection.reset();
    }
    bool is_bound() const { return _connection != nullptr; }
    bool is_connected() const { return _connection && _connection->is_connected(); }
    void set_disconnect_handler(std::function<void()> handler) {
        if (_connection) _connection->set_disconnect_handler(std::move(handler));
    }
    std::string last_error() const { return _connection ? _connection->last_error() : std::string(); }

private:
    Interface* _implementation;
    std::shared_ptr<Connection> _connection;
};

}  // namespace ipc
