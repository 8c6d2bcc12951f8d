#include "tessik/src/core/watchdog.h"

#include "tessik/src/core/log.h"

namespace tessik {

bool Watchdog::begin(const EntryPtr& entry, const std::string& hash, const tessik_torrent_info& snapshot) {
    Record record;
    record.time_limit = record.countdown = _time_limit;
    record.hash = hash.substr(0, 64);
    record.entry = entry;
    record.snapshot = snapshot;
    int32_t existing = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto it = _records.find(entry.get());
        if (it == _records.end()) {
            _records.emplace(entry.get(), std::move(record));
            existing = -1;
        } else {
            existing = it->second.countdown;
        }
    }
    if (existing >= 0) {
        TLOG("exist overtime for %s, count down %d, ignore", hash.c_str(), existing);
        return false;
    }
    TLOG("add overtime for %s, time limit %d", hash.c_str(), _time_limit);
    return true;
}

bool Watchdog::cancel(const EntryPtr& entry, Record& ended) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _records.find(entry.get());
    if (it == _records.end()) return false;
    ended = std::move(it->second);
    _records.erase(it);
    return true;
}

std::vector<Watchdog::Ended> Watchdog::pass(const Refresh& refresh) {
    std::vector<Ended> ended;
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto it = _records.begin(); it != _records.end();) {
        Record& r = it->second;
        --r.countdown;
        refresh(r.entry, r.snapshot);
        const bool stuck = no_progress(r.snapshot);
        if (stuck && r.countdown >= 1 && r.snapshot.status != BT_STATUS_STOPPED) {
            ++it;
            continue;
        }
        ended.push_back({std::move(r), stuck});
        it = _records.erase(it);
    }
    return ended;
}

size_t Watchdog::clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    const size_t n = _records.size();
    _records.clear();
    return n;
}

int32_t Watchdog::countdown_of(const EntryPtr& entry) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _records.find(entry.get());
    return it == _records.end() ? -1 : it->second.countdown;
}

}  // namespace tessik
