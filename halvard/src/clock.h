#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace halvard {

// Time as the key refresh sees it: the wall clock that dates key material and the
// monotonic clock the refresh thread waits on. Tests put in a clock they move by hand.
class Clock {
public:
    using SteadyTime = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual int64_t wall_now_us() = 0;
    virtual SteadyTime steady_now() = 0;
    // One wait on cv with lock held: returns when notified, at the deadline, or
    // spuriously; the caller re-checks its conditions and the deadline.
    virtual void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                            SteadyTime deadline) = 0;
};

class SystemClock : public Clock {
public:
    int64_t wall_now_us() override;
    SteadyTime steady_now() override;
    void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                    SteadyTime deadline) override;
};

}  // namespace halvard
