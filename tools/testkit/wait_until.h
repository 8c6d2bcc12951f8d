#pragma once

#include <chrono>
#include <thread>

namespace testkit {

// Polls the predicate until it holds or the deadline passes; answers the last result.
template <typename Predicate>
bool wait_until(Predicate&& predicate,
                std::chrono::milliseconds deadline = std::chrono::seconds(10),
                std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= end) {
            return predicate();
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace testkit
