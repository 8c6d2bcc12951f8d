#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace emulator {

// Answers tests script for endpoints whose data the cloud tree does not hold (permissions,
// tags, shares, media facts, ...), and what clients reported (tickets, file records, clicks).
// Keys and kinds are listed in tools/emulator/README.md. Thread-safe.
class FixtureStore {
public:
    void set(const std::string& key, nlohmann::json value);
    void erase(const std::string& key);
    std::optional<nlohmann::json> get(const std::string& key) const;
    // The value, or the fallback when the key is unset.
    nlohmann::json value_or(const std::string& key, const nlohmann::json& fallback) const;

    // Appends one record of a kind; answers its position (0 first).
    std::size_t record(const std::string& kind, nlohmann::json entry);
    std::vector<nlohmann::json> records(const std::string& kind) const;

private:
    mutable std::mutex _mutex;
    std::map<std::string, nlohmann::json> _values;
    std::map<std::string, std::vector<nlohmann::json>> _records;
};

}  // namespace emulator
