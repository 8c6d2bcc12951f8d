#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/ipc/message_loop.h"
#include "platform/ipc/remote.h"

namespace qlm {

// The library's end of one plugin interface: a remote that is replaced whenever the plugin
// host starts again. Calls take a copy of the current remote under the lock; a missing or
// broken remote means the plugin host is not there.
template <typename Interface>
class ServiceConnection {
public:
    using RemotePtr = std::shared_ptr<ipc::Remote<Interface>>;

    // on_lost runs on the loop once the pipe broke (the host ended or crashed).
    void bind(ipc::MessagePipe pipe, std::shared_ptr<ipc::MessageLoop> loop, std::function<void()> on_lost) {
        auto remote = std::make_shared<ipc::Remote<Interface>>();
        remote->bind(std::move(pipe), loop);
        remote->set_disconnect_handler(std::move(on_lost));
        std::lock_guard<std::mutex> lock(_mutex);
        if (_remote) _remote->reset();
        _remote = std::move(remote);
        _loop = std::move(loop);
    }
    void reset() {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_remote) _remote->reset();
        _remote.reset();
    }
    // The current remote when it is connected, else null.
    RemotePtr remote() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _remote && _remote->is_connected() ? _remote : nullptr;
    }
    std::shared_ptr<ipc::MessageLoop> loop() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _loop;
    }

private:
    mutable std::mutex _mutex;
    RemotePtr _remote;
    std::shared_ptr<ipc::MessageLoop> _loop;
};

}  // namespace qlm
