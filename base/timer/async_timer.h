#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <boost/asio/deadline_timer.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/recursive_mutex.hpp>

namespace boost {
namespace asio {
class io_context;
}  // namespace asio
}  // namespace boost

namespace base {
namespace timer {

class ManualClock;

// A one-shot or repeating millisecond timer whose callback runs on the loop given at
// construction. Must be owned by a shared pointer: an armed wait holds a reference, so the
// timer (and what its callback holds) lives until the wait completed or was cancelled.
//
// start, cancel and is_running may be called from any thread: one mutex guards the state
// and every operation on the wait, and each start or cancel opens a new generation, so an
// expiry of an earlier generation that was already queued does nothing. A timer must go
// before the loop's context does.
//
// A timer started while a ManualClock is the current clock waits on that clock (until it
// fires or is cancelled) instead of real time; its callback still runs on its loop.
class AsyncTimer : private boost::noncopyable, public boost::enable_shared_from_this<AsyncTimer> {
public:
    explicit AsyncTimer(boost::asio::io_context& ios);
    virtual ~AsyncTimer();

    // 0 when armed, also when already running (nothing changes then: cancel first); 1 for
    // an interval below 1 ms, an empty callback or a failure; else the expiry's error value.
    int start(int interval_ms, bool repeat, boost::function<void()> callback);
    // Drops the callback, disarms and cancels the wait: 0, or the cancel's error value.
    int cancel();
    // True from start until a one-shot callback returned or cancel.
    bool is_running() const { return _interval.load() != 0; }

    void on_timer(const boost::system::error_code& error, std::uint64_t generation);

private:
    // Arms the next wait; the mutex is held.
    boost::system::error_code arm(const boost::shared_ptr<AsyncTimer>& self);
    // Schedules the wait on the manual clock; the mutex is held.
    void arm_manual(const std::shared_ptr<ManualClock>& clock, const boost::shared_ptr<AsyncTimer>& self);
    // Takes the wait off the manual clock, if any; the mutex is held.
    void disarm_manual();

    boost::asio::io_context& _ios;
    boost::asio::deadline_timer _timer;
    std::atomic<int> _interval{0};
    bool _repeat = false;
    boost::recursive_mutex _mutex;
    boost::function<void()> _callback;
    std::uint64_t _generation = 0;
    // The manual clock the current wait is on, and its id there.
    std::weak_ptr<ManualClock> _manual;
    std::uint64_t _manual_id = 0;
    bool _on_manual = false;
};

}  // namespace timer
}  // namespace base
