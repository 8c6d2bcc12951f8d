// What the library does on engine events and on the one-second tick.
#include <algorithm>
#include <memory>
#include <string>

#include "tessik/src/core/library.h"
#include "tessik/src/core/log.h"

namespace tessik {

void on_metadata_complete(const EntryPtr& entry) {
    Library& lib = library();
    tessik_torrent_info info {};
    lib.engine->fill_info(entry, info, false);
    TLOG("meta data complete for %s: %s", entry->hash.c_str(), info.name);
    if (auto pending = lib.properties.take(entry->hash)) {
        std::unique_ptr<bool[]> flags(new bool[pending->wanted.size() + 1]);
        for (size_t i = 0; i < pending->wanted.size(); ++i) flags[i] = pending->wanted[i];
        set_torrent_file_property(entry, pending->want_count(), flags.get(),
                                  pending->priorities.empty() ? nullptr : pending->priorities.data());
    }
    if (lib.stats) lib.stats->meta(entry);
}

void on_data_complete(const EntryPtr& entry, bool was_running) {
    Library& lib = library();
    tessik_torrent_info info {};
    lib.engine->fill_info(entry, info, false);
    const double mib = 1048576.0;
    TLOG("data download complete: hash %s, running %d, complete %d, size %.2f/%.2f/%.2f MB, %.2f%%, finish %d, "
         "activity %d",
         entry->hash.c_str(), was_running, 1, (info.wanted_size - std::min(info.wanted_size, info.download_size)) / mib,
         info.wanted_size / mib, info.total_size / mib, static_cast<double>(info.progress), 1, info.status);
    if (lib.stats) lib.stats->complete(entry);
    if (!test_list_empty()) test_counter_add(1);
}

void statistics_scan() {
    Library& lib = library();
    if (!lib.engine || !lib.stats) return;
    for (const auto& entry : lib.engine->entries()) {
        if (lib.engine->error_of(entry).first != 0) {
            lib.stats->error(entry);
            continue;
        }
        if (!lib.engine->has_metadata(entry)) continue;
        const auto files = lib.engine->files(entry);
        if (files.empty()) {
            TLOG("get torrent file return no file, hash %s, ignore", entry->hash.c_str());
            continue;
        }
        for (size_t i = 0; i < files.size(); ++i) lib.stats->file_complete(entry, static_cast<int32_t>(i), files[i]);
    }
    lib.stats->wake();
}

void overtime_pass() {
    Library& lib = library();
    if (!lib.engine) return;
    Engine& engine = *lib.engine;
    auto ended = lib.watchdog.pass([&engine](const EntryPtr& e, tessik_torrent_info& info) {
        engine.fill_info(e, info, false);
    });
    for (auto& end : ended) {
        const Watchdog::Record& r = end.record;
        if (end.no_progress && r.countdown <= 0) {
            // Stopped before the error shows: whoever reads the error finds the torrent paused.
            engine.stop_torrent(r.entry);
            engine.set_local_error(r.entry, "no resource");
            if (lib.stats) lib.stats->timeout(r.entry);
        }
        if (end.no_progress && !test_list_empty()) test_counter_add(1);
        TLOG("no data detect over, hash %s, countdown %d, time limit %d; status %d, has_meta %d, download size "
             "%llu, result: %s",
             r.hash.c_str(), r.countdown, r.time_limit, r.snapshot.status, r.snapshot.got_meta,
             (unsigned long long)r.snapshot.download_size, end.no_progress ? "no data" : "have data");
    }
}

void status_dump() {
    Library& lib = library();
    const auto all = lib.engine->entries();
    if (all.empty()) {
        TLOG("no torrents to display");
        return;
    }
    TLOG("fetch %zu torrents", all.size());
    const double mib = 1048576.0;
    int position = 0;
    for (const auto& entry : all) {
        ++position;
        tessik_torrent_info t {};
        lib.engine->fill_info(entry, t, false);
        if (t.status == BT_STATUS_STOPPED) continue;
        TLOG("%d) %s: %s meta, %s complete, [%d], size %.2f/%.2f/%.2f MB, piece %d KB, speed %.2f KBps, [%d%%], "
             "peers %d",
             position, t.hash, t.got_meta ? "got" : "fetching", t.is_complete ? "has" : "not", t.status,
             t.download_size / mib, t.wanted_size / mib, t.total_size / mib, t.piece_size / 1024,
             t.download_speed / 1024.0, t.progress, t.peer_cnt);
    }
}

void set_no_progress_limit(int32_t ticks) { library().watchdog.set_time_limit(ticks); }

}  // namespace tessik
