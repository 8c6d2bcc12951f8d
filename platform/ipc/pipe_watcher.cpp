#include "platform/ipc/pipe_watcher.h"

#include <sys/epoll.h>

namespace ipc {

PipeWatcher::PipeWatcher(std::shared_ptr<MessageLoop> loop) : _loop(std::move(loop)) {}

PipeWatcher::~PipeWatcher() { cancel(); }

bool PipeWatcher::watch(MessagePipe* pipe, Callback callback) {
    cancel();
    if (!pipe || !pipe->is_valid() || !callback) return false;
    _pipe = pipe;
    _callback = std::move(callback);
    _watch_id = _loop->watch(pipe->fd(), EPOLLIN | EPOLLRDHUP, [this](uint32_t) { on_event(); });
    if (_watch_id < 0) return false;
    // Messages may already sit in the pipe's buffer, where epoll cannot see them.
    post_check();
    return true;
}

void PipeWatcher::cancel() {
    if (_watch_id >= 0) _loop->unwatch(_watch_id);
    _watch_id = -1;
    _pipe = nullptr;
    _callback = nullptr;
    _alive = std::make_shared<PipeWatcher*>(this);
}

void PipeWatcher::post_check() {
    std::weak_ptr<PipeWatcher*> alive = _alive;
    _loop->post_task([alive] {
        if (auto self = alive.lock()) (*self)->on_event();
    });
}

void PipeWatcher::on_event() {
    if (_watch_id < 0 || !_pipe) return;
    const bool open = _pipe->pump();
    Callback callback = _callback;
    std::weak_ptr<PipeWatcher*> alive = _alive;
    if (_pipe->has_buffered_message()) {
        callback(Result::kOk);
        // The callback may have left messages buffered: look again on the next turn.
        if (auto self = alive.lock()) {
            if (_watch_id >= 0 && _pipe && _pipe->has_buffered_message()) post_check();
        }
        return;
    }
    if (!open) {
        _loop->unwatch(_watch_id);
        _watch_id = -1;
        callback(Result::kFailedPrecondition);
    }
}

}  // namespace ipc
