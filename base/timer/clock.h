#pragma once

#include <cstdint>
#include <memory>

namespace base {
namespace timer {

// Where the process reads time. The system clock unless a test put another in place, so
// rules that depend on time run over long periods without waiting for them.
class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds; only differences mean anything.
    virtual std::int64_t steady_ms() const = 0;
    // Milliseconds since the Unix epoch.
    virtual std::int64_t wall_ms() const = 0;
};

// The clock in use; never null.
std::shared_ptr<Clock> current_clock();
// Puts a clock in place for the whole process; nullptr restores the system clock.
void set_clock(std::shared_ptr<Clock> clock);

// The current clock's times.
std::int64_t steady_ms();
std::int64_t wall_ms();

}  // namespace timer
}  // namespace base
