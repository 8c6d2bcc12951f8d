#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "halvard/src/clock.h"

namespace halvard_test {

// A clock the test moves by hand. Waits poll it in short real slices so that moving
// it ends a wait; every new wait the refresh thread begins is recorded with its length.
class FakeClock : public halvard::Clock {
public:
    int64_t wall_now_us() override {
        std::lock_guard<std::mutex> lock(_mutex);
        return _wall_us;
    }
    SteadyTime steady_now() override {
        std::lock_guard<std::mutex> lock(_mutex);
        return _steady;
    }
    void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, SteadyTime deadline) override {
        {
            std::lock_guard<std::mutex> guard(_mutex);
            if (_waits.empty() || deadline != _last_deadline) {
                _last_deadline = deadline;
                _waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(deadline - _steady).count());
            }
        }
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }

    // Moves both clocks forward.
    void advance(std::chrono::microseconds by) {
        std::lock_guard<std::mutex> lock(_mutex);
        _wall_us += by.count();
        _steady += by;
    }
    void advance_wall(std::chrono::microseconds by) {
        std::lock_guard<std::mutex> lock(_mutex);
        _wall_us += by.count();
    }
    // Lengths in seconds of the waits begun so far, in order.
    std::vector<int64_t> waits() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _waits;
    }

private:
    std::mutex _mutex;
    int64_t _wall_us = 1'700'000'000'000'000;
    SteadyTime _steady{std::chrono::hours(1000)};
    SteadyTime _last_deadline{};
    std::vector<int64_t> _waits;
};

// Real time, but it tells the test when the refresh thread has begun a wait.
class WatchedSystemClock : public halvard::SystemClock {
public:
    void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, SteadyTime deadline) override {
        ++_waits_begun;
        halvard::SystemClock::wait_until(cv, lock, deadline);
    }
    int waits_begun() const { return _waits_begun.load(); }

private:
    std::atomic<int> _waits_begun{0};
};

}  // namespace halvard_test
