#pragma once

#include <functional>
#include <memory>

#include "platform/ipc/message_loop.h"
#include "platform/ipc/message_pipe.h"
#include "platform/ipc/result.h"

namespace ipc {

// Watches a raw pipe on a loop: calls back with kOk while a message can be read and with
// kFailedPrecondition once the peer closed and nothing is left. Re-arms by itself. Lives on
// the loop it was created on; the pipe must outlive the watch.
class PipeWatcher {
public:
    using Callback = std::function<void(Result)>;

    explicit PipeWatcher(std::shared_ptr<MessageLoop> loop);
    ~PipeWatcher();
    PipeWatcher(const PipeWatcher&) = delete;
    PipeWatcher& operator=(const PipeWatcher&) = delete;

    bool watch(MessagePipe* pipe, Callback callback);
    void cancel();
    bool is_watching() const { return _watch_id >= 0; }

private:
    void on_event();
    void post_check();

    std::shared_ptr<MessageLoop> _loop;
    MessagePipe* _pipe = nullptr;
    Callback _callback;
    int _watch_id = -1;
    std::shared_ptr<PipeWatcher*> _alive = std::make_shared<PipeWatcher*>(this);
};

}  // namespace ipc
