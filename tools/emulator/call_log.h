#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace emulator {

// What the emulator was asked and what it answered, for tests that check what a client sent.
struct CallRecord {
    std::uint64_t seq = 0;
    std::string endpoint;
    std::string method;
    std::string target;
    std::string body;  // first 64 KiB
    std::string uk;
    int status = 0;
    int error = 0;     // the answer's "errno" or "error_code", 0 when it had none
    int fault = 0;     // id of the fault rule that fired, 0 for none
    std::vector<std::string> cookies;  // names in the Cookie header, in order (never values)
    bool sdata = false;                // an "Sdata" header came

    nlohmann::json to_json() const;
};

class CallLog {
public:
    std::uint64_t add(CallRecord record);
    // Records after a sequence number, optionally of one endpoint.
    std::vector<CallRecord> since(std::uint64_t seq, const std::string& endpoint = "") const;
    std::size_t count(const std::string& endpoint) const;
    void clear();

private:
    mutable std::mutex _mutex;
    std::deque<CallRecord> _records;
    std::uint64_t _next = 1;
};

}  // namespace emulator
