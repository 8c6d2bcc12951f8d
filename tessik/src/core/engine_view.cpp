// The engine's read side: records of torrents and files, and per-file choices.
#include <algorithm>
#include <cstring>

#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "tessik/src/core/engine.h"

namespace tessik {
namespace {

void copy_text(char* dest, size_t room, const std::string& text) {
    const size_t n = std::min(text.size(), room - 1);
    memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

int32_t status_of(const lt::torrent_status& st, bool queued) {
    if (st.flags & lt::torrent_flags::paused) {
        if (!queued) return BT_STATUS_STOPPED;
        return st.is_finished ? BT_STATUS_SEED_WAIT : BT_STATUS_DOWNLOAD_WAIT;
    }
    switch (st.state) {
    case lt::torrent_status::checking_resume_data: return BT_STATUS_CHECK_WAIT;
    case lt::torrent_status::checking_files: return BT_STATUS_CHECK;
    case lt::torrent_status::finished:
    case lt::torrent_status::seeding: return BT_STATUS_SEED;
    default: return BT_STATUS_DOWNLOAD;
    }
}

int32_t percent(int64_t part, int64_t whole) {
    if (whole <= 0) return 100;
    return static_cast<int32_t>(std::min<int64_t>(100, part * 100 / whole));
}

}  // namespace

int32_t Engine::status(const EntryPtr& entry) const {
    lt::torrent_status st = entry->handle.status({});
    std::lock_guard<std::mutex> lock(_mutex);
    return status_of(st, entry->queued);
}

std::pair<int, std::string> Engine::error_of(const EntryPtr& entry) const {
    lt::torrent_status st = entry->handle.status({});
    std::lock_guard<std::mutex> lock(_mutex);
    if (!entry->local_error.empty()) return {3, entry->local_error};
    if (st.errc) return {3, st.errc.message()};
    if (entry->tracker_kind) return {entry->tracker_kind, entry->tracker_text};
    return {0, {}};
}

bool Engine::has_metadata(const EntryPtr& entry) const {
    if (!entry->handle.torrent_file()) return false;
    std::lock_guard<std::mutex> lock(_mutex);
    return entry->names_checked;
}

int Engine::file_count(const EntryPtr& entry) const {
    auto ti = entry->handle.torrent_file();
    return ti ? ti->num_files() : 0;
}

void Engine::fill_info(const EntryPtr& entry, tessik_torrent_info& info, bool stat_view) const {
    memset(&info, 0, sizeof info);
    lt::torrent_status st = entry->handle.status(lt::torrent_handle::query_name);
    auto ti = entry->handle.torrent_file();
    bool queued = false;
    std::string local;
    int tracker_kind = 0;
    std::string tracker_text;
    int64_t start_date = 0;
    bool names_checked = false;
    uint64_t downloaded = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        queued = entry->queued;
        local = entry->local_error;
        tracker_kind = entry->tracker_kind;
        tracker_text = entry->tracker_text;
        start_date = entry->start_date;
        names_checked = entry->names_checked;
        downloaded = entry->downloaded + (entry->counting ? static_cast<uint64_t>(st.total_payload_download) : 0);
    }
    info.got_meta = ti != nullptr && names_checked;
    info.status = status_of(st, queued);
    copy_text(info.name, sizeof info.name, st.name.empty() && ti ? ti->name() : st.name);
    copy_text(info.hash, 65, entry->hash);
    if (!local.empty()) {
        info.error = 3;
        copy_text(info.error_string, sizeof info.error_string, local);
    } else if (st.errc) {
        info.error = 3;
        copy_text(info.error_string, sizeof info.error_string, st.errc.message());
    } else if (tracker_kind) {
        info.error = tracker_kind;
        copy_text(info.error_string, sizeof info.error_string, tracker_text);
    }
    info.piece_size = ti ? ti->piece_length() : 0;
    if (stat_view) {
        info.peer_cnt = st.num_peers;
    } else {
        std::vector<lt::peer_info> peers;
        entry->handle.get_peer_info(peers);
        info.peer_cnt = static_cast<int32_t>(std::count_if(
            peers.begin(), peers.end(), [](const lt::peer_info& p) { return p.payload_down_speed > 0; }));
    }
    info.total_size = ti ? static_cast<uint64_t>(ti->total_size()) : 0;
    info.wanted_size = info.got_meta ? static_cast<uint64_t>(st.total_wanted) : 0;
    info.download_size = downloaded;
    const bool downloading = info.status == BT_STATUS_DOWNLOAD || info.status == BT_STATUS_DOWNLOAD_WAIT;
    if (downloading && !info.got_meta) {
        info.progress = static_cast<int32_t>(st.progress * 100);
    } else if (info.status == BT_STATUS_CHECK || info.status == BT_STATUS_CHECK_WAIT) {
        info.progress = static_cast<int32_t>(st.progress * 100);
    } else {
        info.progress = info.got_meta ? percent(st.total_wanted_done, st.total_wanted) : 0;
    }
    info.is_complete = (info.status == BT_STATUS_STOPPED || info.status == BT_STATUS_SEED_WAIT ||
                        info.status == BT_STATUS_SEED) &&
                       info.got_meta && info.wanted_size != 0 && info.download_size >= info.wanted_size;
    info.download_speed = static_cast<int32_t>(st.download_payload_rate / 1000.0 * 1024);
    const auto active = std::chrono::duration_cast<std::chrono::seconds>(st.active_duration).count();
    const auto finished = std::chrono::duration_cast<std::chrono::seconds>(st.finished_duration).count();
    info.seconds_downloading = static_cast<int32_t>(std::max<int64_t>(0, active - finished));
    info.added_date = st.added_time;
    info.start_date = start_date;
    info.done_date = st.completed_time;
    const int64_t left = st.total_wanted - st.total_wanted_done;
    if (info.status != BT_STATUS_DOWNLOAD) info.eta = -1;
    else if (st.download_payload_rate > 0) info.eta = left / st.download_payload_rate;
    else info.eta = -2;
}

std::vector<tessik_file_info> Engine::files(const EntryPtr& entry) const {
    auto ti = entry->handle.torrent_file();
    if (!ti) return {};
    std::vector<int64_t> have;
    entry->handle.file_progress(have);
    std::vector<bool> wanted;
    std::vector<int32_t> priorities;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        wanted = entry->wanted;
        priorities = entry->priorities;
    }
    const auto& storage = ti->files();
    std::vector<tessik_file_info> out(static_cast<size_t>(storage.num_files()));
    for (lt::file_index_t i : storage.file_range()) {
        const auto n = static_cast<size_t>(static_cast<int>(i));
        tessik_file_info& f = out[n];
        memset(&f, 0, sizeof f);
        copy_text(f.name, sizeof f.name, storage.file_path(i));
        f.size = static_cast<uint64_t>(storage.file_size(i));
        f.have = n < have.size() ? static_cast<uint64_t>(have[n]) : 0;
        f.progress = percent(static_cast<int64_t>(f.have), static_cast<int64_t>(f.size));
        f.wanted = n < wanted.size() ? wanted[n] : true;
        f.priority = n < priorities.size() ? priorities[n] : BT_PRI_NORMAL;
    }
    return out;
}

bool Engine::file_info(const EntryPtr& entry, int index, tessik_file_info& info) const {
    auto all = files(entry);
    if (index < 0 || index >= static_cast<int>(all.size())) return false;
    info = all[static_cast<size_t>(index)];
    return true;
}

std::string Engine::file_path(const EntryPtr& entry, int index) const {
    auto ti = entry->handle.torrent_file();
    if (!ti || index < 0 || index >= ti->num_files()) return {};
    lt::torrent_status st = entry->handle.status(lt::torrent_handle::query_save_path);
    return ti->files().file_path(lt::file_index_t(index), st.save_path);
}

void Engine::set_file_wanted(const EntryPtr& entry, int index, bool wanted) {
    int32_t priority = BT_PRI_NORMAL;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto n = static_cast<size_t>(index);
        if (entry->wanted.size() <= n) entry->wanted.resize(n + 1, true);
        entry->wanted[n] = wanted;
        if (n < entry->priorities.size()) priority = entry->priorities[n];
    }
    entry->handle.file_priority(lt::file_index_t(index), lt_priority_of(wanted, priority));
    persist(entry);
}

void Engine::set_file_priority(const EntryPtr& entry, int index, int32_t priority) {
    bool wanted = true;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto n = static_cast<size_t>(index);
        if (entry->priorities.size() <= n) entry->priorities.resize(n + 1, BT_PRI_NORMAL);
        entry->priorities[n] = priority;
        if (n < entry->wanted.size()) wanted = entry->wanted[n];
    }
    entry->handle.file_priority(lt::file_index_t(index), lt_priority_of(wanted, priority));
    persist(entry);
}

}  // namespace tessik
