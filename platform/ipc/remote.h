#pragma once

#include <functional>
#include <memory>

#include "platform/ipc/connection.h"
#include "platform/ipc/message_loop.h"
#include "platform/ipc/pending_remote.h"

namespace ipc {

// The calling side of an interface on a pipe. Methods are called through ->, from any
// thread; replies and the disconnect handler run on the loop the remote is bound to.
// Bind, reset and destroy it on that loop (or while the loop is not running).
template <typename Interface>
class Remote {
public:
    using Proxy = typename Interface::Proxy_;

    Remote() = default;
    Remote(PendingRemote<Interface> pending, std::shared_ptr<MessageLoop> loop) {
        bind(std::move(pending), std::move(loop));
    }
    ~Remote() { reset(); }
    Remote(Remote&&) = default;
    Remote& operator=(Remote&& other) {
        if (this != &other) {
            reset();
            _connection = std::move(other._connection);
            _proxy = std::move(other._proxy);
        }
        return *this;
    }

    bool bind(PendingRemote<Interface> pending, std::shared_ptr<MessageLoop> loop) {
        return bind(pending.take_pipe(), std::move(loop));
    }
    bool bind(MessagePipe pipe, std::shared_ptr<MessageLoop> loop) {
        reset();
        if (!pipe.is_valid() || !loop) return false;
        _connection = Connection::create(std::move(pipe), std::move(loop), Interface::Spec_(),
                                         Connection::Role::kRemote);
        _proxy = std::make_unique<Proxy>(_connection);
        _connection->start();
        return true;
    }
    // A new pipe: this side becomes the remote, the other end is returned to be served.
    PendingReceiver<Interface> bind_new_pipe_and_pass_receiver(std::shared_ptr<MessageLoop> loop) {
        auto [remote, receiver] = make_interface_pipe<Interface>();
        bind(std::move(remote), std::move(loop));
        return std::move(receiver);
    }

    void reset() {
        if (_connection) _connection->close();
        _connection.reset();
        _proxy.reset();
    }
    bool is_bound() const { return _connection != nullptr; }
    bool is_connected() const { return _connection && _connection->is_connected(); }
    void set_disconnect_handler(std::function<void()> handler) {
        if (_connection) _connection->set_disconnect_handler(std::move(handler));
    }
    // done runs once the peer handled every message sent before this call.
    void flush_async(std::function<void()> done) {
        if (_connection) _connection->flush_async(std::move(done));
    }
    std::string last_error() const { return _connection ? _connection->last_error() : std::string(); }

    Proxy* operator->() const { return _proxy.get(); }
    Proxy* get() const { return _proxy.get(); }

private:
    std::shared_ptr<Connection> _connection;
    std::unique_ptr<Proxy> _proxy;
};

}  // namespace ipc
