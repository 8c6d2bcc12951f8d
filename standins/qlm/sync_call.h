#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "platform/ipc/message_loop.h"
#include "platform/ipc/reply_callback.h"

namespace qlm {

// How long a caller waits for the plugin host's answer before it counts as gone.
constexpr std::chrono::seconds kCallDeadline{30};

// Sends one request through send (given the reply callback) and waits for the answer. Empty
// when the pipe closed first (the reply was dropped), the deadline passed, or the caller is
// the pipe's own loop (which could never deliver the reply it waits for).
template <typename... Args, typename Send>
std::optional<std::tuple<Args...>> call_sync(const std::shared_ptr<ipc::MessageLoop>& loop, Send&& send) {
    if (!loop || loop->runs_tasks_on_current_thread()) return std::nullopt;
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<std::tuple<Args...>> answer;
    };
    auto state = std::make_shared<State>();
    auto finish = [state](std::optional<std::tuple<Args...>> answer) {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->finished) return;
        state->finished = true;
        state->answer = std::move(answer);
        state->done.notify_all();
    };
    send(ipc::ReplyCallback<Args...>([finish](const Args&... args) { finish(std::make_tuple(args...)); },
                                     [finish] { finish(std::nullopt); }));
    std::unique_lock<std::mutex> lock(state->mutex);
    state->done.wait_for(lock, kCallDeadline, [&] { return state->finished; });
    return state->answer;
}

}  // namespace qlm
