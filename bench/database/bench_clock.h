#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

// Median wall time in seconds of fn over the given rounds.
template <typename Fn>
double median_seconds(int rounds, Fn&& fn) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
