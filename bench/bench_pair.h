#pragma once
// One way to compare our side with a peer in every benchmark: a warm-up round of each that
// is not counted, then rounds that alternate which side goes first, medians and spread of
// each side and of the per-round ratio, and the load average beside the figures, since the
// machine is shared. A benchmark states only its two sides and the work each round does.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

inline std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Rounds from CUMBREL_BENCH_ROUNDS when set, never fewer than five.
inline int rounds_from_environment(int fallback = 5) {
    const char* value = std::getenv("CUMBREL_BENCH_ROUNDS");
    const int rounds = value ? std::atoi(value) : fallback;
    return std::max(5, rounds);
}

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

inline Spread spread_of(std::vector<double> values) {
    Spread s;
    if (values.empty()) {
        return s;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.low = values.front();
    s.high = values.back();
    return s;
}

// CPU seconds (user and system) this process and its waited-for children have used.
inline double cpu_seconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        ::getrusage(who, &usage);
        total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

inline double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct PairResult {
    std::vector<double> ours;
    std::vector<double> peer;
    Spread ours_spread;
    Spread peer_spread;
    // Per round, the peer's cost over ours: above 1 means ours did better.
    Spread ratio;
};

// A comparison of two sides doing the same work. Each side returns its cost for one round
// (seconds unless `unit` says otherwise; lower is better).
class Pair {
public:
    Pair(std::string title, std::string ours_name, std::string peer_name)
        : _title(std::move(title)), _ours_name(std::move(ours_name)), _peer_name(std::move(peer_name)) {}

    // When set, rates are printed as `work` units per cost unit (e.g. 1024 "MiB" per second).
    Pair& work(double amount, std::string unit) {
        _work = amount;
        _work_unit = std::move(unit);
        return *this;
    }
    Pair& unit(std::string cost_unit) {
        _cost_unit = std::move(cost_unit);
        return *this;
    }
    Pair& rounds(int count) {
        _rounds = std::max(5, count);
        return *this;
    }

    // Sides returning their own cost.
    PairResult run_costs(const std::function<double()>& ours, const std::function<double()>& peer) {
        PairResult result;
        // CUMBREL_BENCH_ONLY keeps the comparisons whose title contains it (for a profiler).
        const char* only = std::getenv("CUMBREL_BENCH_ONLY");
        if (only && _title.find(only) == std::string::npos) {
            return result;
        }
        const std::string load_before = load_average();
        // Warm-up: caches, connections and lazily built state on both sides.
        _warming_up = true;
        peer();
        ours();
        _warming_up = false;
        for (int round = 0; round < _rounds; ++round) {
            double o = 0, p = 0;
            if (round % 2 == 0) {
                o = ours();
                p = peer();
            } else {
                p = peer();
                o = ours();
            }
            result.ours.push_back(o);
            result.peer.push_back(p);
        }
        finish(result, load_before);
        return result;
    }

    // True during the warm-up round: a side that keeps a second measure of its own skips it.
    bool warming_up() const { return _warming_up; }

    // Prints a second measure the sides kept over the same counted rounds (lower is better).
    void report(const std::string& title, const std::vector<double>& ours, const std::vector<double>& peer,
                const std::string& cost_unit) const {
        Pair other(title, _ours_name, _peer_name);
        other.unit(cost_unit);
        PairResult result;
        result.ours = ours;
        result.peer = peer;
        other.finish(result, load_average());
    }

    // Sides timed by wall clock.
    PairResult run(const std::function<void()>& ours, const std::function<void()>& peer) {
        return run_costs([&] { return seconds_of(ours); }, [&] { return seconds_of(peer); });
    }

private:
    void finish(PairResult& result, const std::string& load_before) const {
        result.ours_spread = spread_of(result.ours);
        result.peer_spread = spread_of(result.peer);
        std::vector<double> ratios;
        for (std::size_t i = 0; i < result.ours.size(); ++i) {
            ratios.push_back(result.ours[i] > 0 ? result.peer[i] / result.ours[i] : 0);
        }
        result.ratio = spread_of(ratios);
        print(result, load_before);
    }

    static std::string number(double value) {
        char text[32];
        std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : "%.3g", value);
        return text;
    }

    std::string describe(const Spread& s) const {
        if (_work > 0) {
            return number(_work / s.median) + " " + _work_unit + "/" + _cost_unit + " (" + number(_work / s.high) +
                   ".." + number(_work / s.low) + ")";
        }
        return number(s.median) + " " + _cost_unit + " (" + number(s.low) + ".." + number(s.high) + ")";
    }

    void print(const PairResult& r, const std::string& load_before) const {
        std::printf("%s, %zu rounds after a warm-up, alternated:\n", _title.c_str(), r.ours.size());
        std::printf("  %-12s median %s\n", _ours_name.c_str(), describe(r.ours_spread).c_str());
        std::printf("  %-12s median %s\n", _peer_name.c_str(), describe(r.peer_spread).c_str());
        std::printf("  ratio %s/%s %.2f (rounds %.2f..%.2f; above 1 ours is better; ours costs %.2fx the peer)\n",
                    _peer_name.c_str(), _ours_name.c_str(), r.ratio.median, r.ratio.low, r.ratio.high,
                    r.ratio.median > 0 ? 1 / r.ratio.median : 0);
        std::printf("  load average before %s, after %s\n", load_before.c_str(), load_average().c_str());
        std::fflush(stdout);
    }

    std::string _title;
    std::string _ours_name;
    std::string _peer_name;
    std::string _cost_unit = "s";
    std::string _work_unit;
    double _work = 0;
    int _rounds = rounds_from_environment();
    bool _warming_up = false;
};

}  // namespace bench
