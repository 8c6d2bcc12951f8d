#include "quayforge/filetransfer/taskprocessor/rate_measure.h"

#include <boost/thread/lock_guard.hpp>

#include "base/timer/clock.h"

namespace filetransfer {

RateMeasure _disk_read_measure(60);

RateMeasure::RateMeasure(int window_seconds)
    : window_seconds_(window_seconds), window_start_(base::timer::steady_ms()), last_update_(window_start_) {}

void RateMeasure::reset() {
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    window_start_ = base::timer::steady_ms();
    last_update_ = window_start_;
}

void RateMeasure::update_rate(int64_t bytes) {
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    total_ += bytes;
    const int64_t now = base::timer::steady_ms();
    if (bytes <= 0 && now - last_update_ < 900) return;
    const int64_t elapsed = now - window_start_;
    const int64_t divisor = elapsed > 1 ? elapsed : 1;
    rate_ = static_cast<int32_t>((bytes * 1000 + (last_update_ - window_start_) * rate_) / divisor);
    last_update_ = now;
    const int64_t window_ms = static_cast<int64_t>(window_seconds_) * 1000;
    if (elapsed > window_ms) window_start_ = now - window_ms;
}

int32_t RateMeasure::get_rate() {
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    update_rate(0);
    return rate_;
}

}  // namespace filetransfer
