#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace tessik {

// Records waiting for upload, first in first out, without a size limit. Lives for the
// process; the statistics thread is its only consumer.
struct StatQueue {
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<std::string> records;
    bool running = false;  // guarded by mutex
};

StatQueue& stat_queue();

}  // namespace tessik
