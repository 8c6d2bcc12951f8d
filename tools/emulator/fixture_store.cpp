#include "tools/emulator/fixture_store.h"

namespace emulator {

void FixtureStore::set(const std::string& key, nlohmann::json value) {
    std::lock_guard<std::mutex> lock(_mutex);
    _values[key] = std::move(value);
}

void FixtureStore::erase(const std::string& key) {
    std::lock_guard<std::mutex> lock(_mutex);
    _values.erase(key);
}

std::optional<nlohmann::json> FixtureStore::get(const std::string& key) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _values.find(key);
    if (it == _values.end()) return std::nullopt;
    return it->second;
}

nlohmann::json FixtureStore::value_or(const std::string& key, const nlohmann::json& fallback) const {
    auto v = get(key);
    return v ? *v : fallback;
}

std::size_t FixtureStore::record(const std::string& kind, nlohmann::json entry) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto& list = _records[kind];
    list.push_back(std::move(entry));
    return list.size() - 1;
}

std::vector<nlohmann::json> FixtureStore::records(const std::string& kind) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _records.find(kind);
    return it == _records.end() ? std::vector<nlohmann::json>() : it->second;
}

}  // namespace emulator
