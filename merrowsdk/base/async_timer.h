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

namespace base {
namespace timer {
class ManualClock;
}  // namespace timer

inline namespace engine {

// The engine's one-shot or repeating timer on a message loop; owned through a shared
// pointer (a pending wait holds one). A repeating period counts from the callback's return.
// Waits on the replaceable clock when a manual clock is in place. Catches no exceptions.
class AsyncTimer : private boost::noncopyable, public boost::enable_shared_from_this<AsyncTimer> {
public:
    explicit AsyncTimer(boost::asio::io_context& ios);
    virtual ~AsyncTimer();

    // 0 armed or already running (nothing changes); 1 for an interval below 1 or an empty
    // callback; else the error value of setting the deadline.
    int start(int interval_ms, bool repeat, boost::function<void()> callback);
    void on_timer(const boost::system::error_code& error, std::uint64_t generation);
    int cancel();

private:
    // Arms one wait of the stored interval; the lock is held.
    boost::system::error_code arm(const boost::shared_ptr<AsyncTimer>& self);
    void disarm_manual();

    boost::asio::io_context& _ios;
    boost::asio::deadline_timer _timer;
    std::atomic<int> _interval{0};
    std::atomic<bool> _repeat{false};
    boost::recursive_mutex _lock;
    boost::function<void()> _callback;
    // Each start and cancel opens a generation; a completion of an older one does nothing.
    std::uint64_t _generation = 0;
    std::weak_ptr<timer::ManualClock> _manual;
    std::uint64_t _manual_id = 0;
};

}  // namespace engine
}  // namespace base
