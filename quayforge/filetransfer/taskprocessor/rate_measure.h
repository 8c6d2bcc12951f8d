#pragma once

#include <cstdint>

#include <boost/thread/recursive_mutex.hpp>

namespace filetransfer {

// Bytes per second over a sliding window of at most `window_seconds`. Thread-safe.
class RateMeasure {
public:
    explicit RateMeasure(int window_seconds);

    void reset();
    void update_rate(int64_t bytes);
    int32_t get_rate();
    int64_t get_total() const { return total_; }

private:
    boost::recursive_mutex mutex_;
    int32_t window_seconds_;
    int64_t window_start_;
    int64_t last_update_;
    int32_t rate_ = 0;
    int64_t total_ = 0;
};

// Disk reads of the upload processors, shared by the whole process.
extern RateMeasure _disk_read_measure;

}  // namespace filetransfer
