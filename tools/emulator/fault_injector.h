#pragma once

// Faults injected per endpoint: an HTTP status, a service error number, a delay, a reset
// connection, a truncated or malformed body; for the next N calls or a share of calls.

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace emulator {

struct FaultRule {
    int id = 0;
    std::string endpoint;         // endpoint name, e.g. "api/list"; "*" for every endpoint
    std::string match;            // substring the decoded target or body must hold; empty: any call
    int status = 0;               // HTTP status to answer (0: 200 with an error number, or the handler's)
    std::optional<int> error;     // service error number to answer ("errno" and "error_code")
    int delay_ms = 0;             // wait before answering
    std::string action;           // "", "reset", "truncate", "malformed"
    std::optional<std::string> body;  // answer exactly this text (with `status`, 200 when 0)
    std::int64_t truncate_at = -1;  // body bytes sent before the close; -1: half the body
    int times = -1;               // calls left to fault; -1: no limit
    int percent = 100;            // share of matching calls that fault
    bool after_handler = false;   // let the call take effect, then spoil the answer
    std::uint32_t seed = 1;       // seed of the share draw, so runs repeat
    int hits = 0;

    static FaultRule from_json(const nlohmann::json& j);
    nlohmann::json to_json() const;
};

class FaultInjector {
public:
    int add(FaultRule rule);
    void clear();
    bool remove(int id);
    std::vector<FaultRule> rules() const;
    bool any() const;
    // The rule that fires for this call, its use counted; nothing when none does.
    std::optional<FaultRule> take(const std::string& endpoint, const std::string& haystack);

private:
    struct Slot {
        FaultRule rule;
        std::mt19937 rng;
    };
    mutable std::mutex _mutex;
    std::vector<Slot> _slots;
    int _next_id = 1;
};

}  // namespace emulator
