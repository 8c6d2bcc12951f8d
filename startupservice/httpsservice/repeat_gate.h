#pragma once

// Refuses the same command from the same page when it follows the previous one too
// closely. Keyed by the page's origin and the command name (letter case ignored), so one
// caller's polling cannot make another page's calls fail, and bounded, so callers that
// invent keys cannot grow it. Locks its own table; any thread may ask.

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace service {

class RepeatGate {
public:
    static constexpr std::int64_t kMinimumIntervalMs = 500;
    static constexpr std::int64_t kEntryLifetimeMs = 60001;
    static constexpr std::size_t kDefaultCapacity = 4096;

    // clock: milliseconds since boot.
    explicit RepeatGate(std::function<std::int64_t()> clock, std::size_t capacity = kDefaultCapacity);

    static std::string make_key(const std::string& origin, const std::string& command);
    // Time since the previous call with this key (the time since boot on the first one),
    // and records this call.
    std::int64_t interval(const std::string& key);
    // False when the call comes within kMinimumIntervalMs of the previous one.
    bool pass(const std::string& key) { return interval(key) >= kMinimumIntervalMs; }
    std::size_t size();

private:
    struct Entry {
        std::int64_t at;
        std::list<std::string>::iterator order;
    };
    std::function<std::int64_t()> _clock;
    std::size_t _capacity;
    std::mutex _mutex;
    std::list<std::string> _order;  // oldest call first
    std::unordered_map<std::string, Entry> _table;
};

}  // namespace service
