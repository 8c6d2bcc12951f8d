#include "base/timer/clock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>

namespace base {
namespace timer {
namespace {

class SystemClock : public Clock {
public:
    std::int64_t steady_ms() const override { return system_steady_ms(); }
    std::int64_t wall_ms() const override { return system_wall_ms(); }

    static std::int64_t system_steady_ms() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static std::int64_t system_wall_ms() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

struct ClockSlot {
    std::mutex mutex;
    std::shared_ptr<Clock> clock;
    // Lets every read skip the lock while the system clock is in place, the usual case.
    std::atomic<bool> replaced{false};
};

ClockSlot& slot() {
    static ClockSlot* instance = new ClockSlot();  // outlives every static that reads time
    return *instance;
}

const std::shared_ptr<Clock>& system_clock() {
    static const std::shared_ptr<Clock>* instance = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
    return *instance;
}

}  // namespace

std::shared_ptr<Clock> current_clock() {
    ClockSlot& s = slot();
    if (s.replaced.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.clock) {
            return s.clock;
        }
    }
    return system_clock();
}

void set_clock(std::shared_ptr<Clock> clock) {
    ClockSlot& s = slot();
    std::shared_ptr<Clock> previous;  // released outside the lock
    std::lock_guard<std::mutex> lock(s.mutex);
    previous.swap(s.clock);
    s.clock = std::move(clock);
    s.replaced.store(s.clock != nullptr, std::memory_order_release);
}

std::int64_t steady_ms() {
    if (!slot().replaced.load(std::memory_order_acquire)) {
        return SystemClock::system_steady_ms();
    }
    return current_clock()->steady_ms();
}

std::int64_t wall_ms() {
    if (!slot().replaced.load(std::memory_order_acquire)) {
        return SystemClock::system_wall_ms();
    }
    return current_clock()->wall_ms();
}

}  // namespace timer
}  // namespace base
