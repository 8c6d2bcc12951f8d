#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tessik/src/core/tessik.h"
#include "tessik/src/core/torrent_entry.h"

namespace tessik {

// Counts down, one tick a second, how long a running torrent has shown no progress.
// Callers begin and cancel watches; the timer thread runs the pass. Locks itself.
class Watchdog {
public:
    struct Record {
        int32_t time_limit = 0;
        int32_t countdown = 0;
        std::string hash;
        EntryPtr entry;
        tessik_torrent_info snapshot {};
    };
    struct Ended {
        Record record;
        bool no_progress = false;
    };
    using Refresh = std::function<void(const EntryPtr&, tessik_torrent_info&)>;

    explicit Watchdog(int32_t time_limit = 900) : _time_limit(time_limit) {}

    // False when the torrent is watched already (the running watch goes on).
    bool begin(const EntryPtr& entry, const std::string& hash, const tessik_torrent_info& snapshot);
    // Takes the torrent's watch out; false when there was none.
    bool cancel(const EntryPtr& entry, Record& ended);
    // One tick: counts down, refreshes snapshots, answers the watches that ended.
    std::vector<Ended> pass(const Refresh& refresh);
    size_t clear();
    void set_time_limit(int32_t ticks) { _time_limit = ticks; }
    int32_t countdown_of(const EntryPtr& entry) const;

    static bool no_progress(const tessik_torrent_info& info) {
        return !info.is_complete && (!info.got_meta || info.download_size == 0);
    }

private:
    mutable std::mutex _mutex;
    std::map<TorrentEntry*, Record> _records;
    int32_t _time_limit;
};

}  // namespace tessik
