#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "base/timer/clock.h"

namespace base {
namespace timer {

// A clock that moves only when told: tests put it in place with set_clock and advance it
// over minutes or days without waiting. AsyncTimers started while it is the current clock
// wait on it; advance fires the ones it passes, each posted to the timer's own loop.
//
// Thread-safe. advance calls are served one after another, so fires keep their due order.
// A timer that a fired callback starts counts from the time advance ended at.
class ManualClock : public Clock {
public:
    // Starts at the system clock's times, so code switching clocks never sees time go back.
    ManualClock();
    ManualClock(std::int64_t steady_ms, std::int64_t wall_ms);

    std::int64_t steady_ms() const override { return _steady.load(); }
    std::int64_t wall_ms() const override { return _wall.load(); }

    // Moves both times forward by ms (>= 0), firing every timer due on the way in due
    // order (equal due times in the order they were scheduled); a repeating timer fires
    // once for each interval passed.
    void advance(std::int64_t ms);
    // Sets the wall time alone, as when the user changes the system time; fires nothing.
    void set_wall_ms(std::int64_t wall_ms);
    // Timers waiting on this clock.
    std::size_t pending_timers() const;

    // For AsyncTimer: fire runs (from advance) each time the wait of delay_ms, then of
    // every interval_ms if that is above 0, has passed. It must only post, never block.
    // Answers an id for unschedule.
    std::uint64_t schedule(std::int64_t delay_ms, std::int64_t interval_ms, std::function<void()> fire);
    // True when the wait was still scheduled.
    bool unschedule(std::uint64_t id);

private:
    using Key = std::pair<std::int64_t, std::uint64_t>;  // due, order of scheduling
    struct Entry {
        std::uint64_t id;
        std::int64_t interval_ms;
        std::function<void()> fire;
    };

    std::atomic<std::int64_t> _steady;
    std::atomic<std::int64_t> _wall;
    std::mutex _advance_mutex;  // one advance at a time
    mutable std::mutex _mutex;  // guards what follows
    std::map<Key, Entry> _due;
    std::map<std::uint64_t, Key> _by_id;
    std::uint64_t _next_sequence = 1;
};

}  // namespace timer
}  // namespace base
