#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace ipc {

// The one-shot answer to a method with a reply. Copies share one state: the first call sends
// (or, on the calling side, delivers) the reply and later calls do nothing. On the receiving
// side, when the last copy goes without having been called, the pipe fails, so a forgotten
// reply never leaves the caller waiting.
template <typename... Args>
class ReplyCallback {
public:
    using Function = std::function<void(const Args&...)>;

    ReplyCallback() = default;
    ReplyCallback(std::nullptr_t) {}
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, ReplyCallback> &&
                                                      std::is_invocable_v<F&, const Args&...>>>
    ReplyCallback(F&& function) : _state(std::make_shared<State>(Function(std::forward<F>(function)), nullptr)) {}
    ReplyCallback(Function function, std::function<void()> on_drop)
        : _state(std::make_shared<State>(std::move(function), std::move(on_drop))) {}

    void operator()(const Args&... args) const {
        if (!_state || _state->ran.exchange(true)) return;
        Function function = std::move(_state->function);
        _state->on_drop = nullptr;
        if (function) function(args...);
    }
    explicit operator bool() const { return _state && !_state->ran.load(); }

private:
    struct State {
        State(Function f, std::function<void()> d) : function(std::move(f)), on_drop(std::move(d)) {}
        ~State() {
            if (!ran.load() && on_drop) on_drop();
        }
        Function function;
        std::function<void()> on_drop;
        std::atomic<bool> ran{false};
    };
    std::shared_ptr<State> _state;
};

}  // namespace ipc
