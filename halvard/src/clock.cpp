#include "halvard/src/clock.h"

namespace halvard {

int64_t SystemClock::wall_now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Clock::SteadyTime SystemClock::steady_now() {
    return std::chrono::steady_clock::now();
}

void SystemClock::wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                             SteadyTime deadline) {
    cv.wait_until(lock, deadline);
}

}  // namespace halvard
