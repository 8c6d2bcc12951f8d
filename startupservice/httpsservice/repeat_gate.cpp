#include "startupservice/httpsservice/repeat_gate.h"

#include <algorithm>
#include <cctype>

namespace service {

RepeatGate::RepeatGate(std::function<std::int64_t()> clock, std::size_t capacity)
    : _clock(std::move(clock)), _capacity(std::max<std::size_t>(capacity, 1)) {}

std::string RepeatGate::make_key(const std::string& origin, const std::string& command) {
    std::string key = origin + "\n" + command;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    return key;
}

std::int64_t RepeatGate::interval(const std::string& key) {
    std::lock_guard<std::mutex> lock(_mutex);
    const std::int64_t now = _clock();
    // Entries are kept in call order: the stale ones are all at the front.
    while (!_order.empty()) {
        auto oldest = _table.find(_order.front());
        const bool stale = now - oldest->second.at >= kEntryLifetimeMs;
        const bool full = _table.size() >= _capacity && _table.count(key) == 0;
        if (!stale && !full) break;
        _table.erase(oldest);
        _order.pop_front();
    }
    std::int64_t interval = now > 0 ? now : 0;
    auto found = _table.find(key);
    if (found != _table.end()) {
        interval = found->second.at < now ? now - found->second.at : 0;
        _order.erase(found->second.order);
        _table.erase(found);
    }
    _order.push_back(key);
    _table.emplace(key, Entry{now, std::prev(_order.end())});
    return interval;
}

std::size_t RepeatGate::size() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _table.size();
}

}  // namespace service
