#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <libtorrent/torrent_handle.hpp>

namespace tessik {

// What the library keeps beside libtorrent for one torrent. The fields after `hash` are
// guarded by the engine's lock.
struct TorrentEntry {
    lt::torrent_handle handle;
    std::string hash;  // 40 lowercase hexadecimal characters
    int64_t seq = 0;   // add order
    bool want_running = false;
    bool queued = false;             // waiting in the download queue
    bool complete_reported = false;  // the completeness event of this period was raised
    bool names_checked = false;
    std::string local_error;
    int tracker_kind = 0;            // 1 warning, 2 error
    std::string tracker_text;
    std::vector<bool> wanted;        // per file, once the metadata is known
    std::vector<int32_t> priorities; // per file, BT_PRI_*
    int64_t start_date = 0;
    uint64_t downloaded = 0;  // payload of finished running periods
    bool counting = false;    // a running period is open
    bool removed = false;
};

using EntryPtr = std::shared_ptr<TorrentEntry>;

}  // namespace tessik
