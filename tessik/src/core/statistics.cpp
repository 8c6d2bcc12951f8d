#include "tessik/src/core/statistics.h"

#include <cmath>

#include "tessik/src/core/log.h"

namespace tessik {
namespace {

std::string num(int64_t v) { return std::to_string(v); }
std::string unum(uint64_t v) { return std::to_string(v); }

int64_t file_elapse(int64_t start, int64_t end) { return start > 0 && end >= start ? end - start : -1; }

}  // namespace

StatQueue& stat_queue() {
    static StatQueue queue;
    return queue;
}

void Statistics::log_entry(const Entry& e, const std::string& label, bool with_files) const {
    const int64_t now = _source.now();
    TLOG("%s: now=%lld;start=%lld;end=%lld;elapse=%lld;got_meta=%lld;meta_elapse=%lld;is_timeout=%d;"
         "is_post=%d;file_cnt=%zu;hash=%s",
         label.empty() ? "torrent stat" : label.c_str(), (long long)now, (long long)e.start, (long long)e.end,
         (long long)file_elapse(e.start, e.end), (long long)e.got_meta,
         (long long)(e.start > 0 && e.got_meta >= e.start ? e.got_meta - e.start : -1), e.is_timeout, e.is_post,
         e.files.size(), e.hash.c_str());
    if (!with_files) return;
    for (size_t i = 0; i < e.files.size(); ++i) {
        if (!e.files[i]) continue;
        const FileStat& f = *e.files[i];
        TLOG("file stat (%zu): start=%lld;end=%lld;elapse=%lld;base=%llu;is_post=%d", i, (long long)f.start,
             (long long)f.end, (long long)file_elapse(f.start, f.end), (unsigned long long)f.base, f.is_post);
    }
}

void Statistics::prepare_files(Entry& e, bool started) {
    const auto files = _source.files(e.torrent);
    e.files.assign(files.size(), std::nullopt);
    int made = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i].wanted) continue;
        FileStat f;
        f.is_post = files[i].have >= files[i].size;
        if (!f.is_post) {
            f.start = started ? _source.now() : 0;
            f.base = files[i].have;
        }
        e.files[i] = f;
        ++made;
    }
    TLOG("total prepare (%d/%zu) file stat, hash %s, is_start %d, torrent stat %d", made, files.size(),
         e.hash.c_str(), started, _source.status(e.torrent));
}

void Statistics::create(const EntryPtr& torrent, const std::string& hash, bool started) {
    started = started || _source.status(torrent) != BT_STATUS_STOPPED;
    Entry e;
    e.torrent = torrent;
    e.hash = hash.substr(0, 64);
    e.start = started ? _source.now() : 0;
    const bool meta = _source.has_meta(torrent);
    if (meta) {
        e.got_meta = e.start;
        prepare_files(e, started);
    }
    log_entry(e, "create stat", meta);
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _entries.find(torrent.get());
    if (it != _entries.end()) {
        log_entry(it->second, "exist torrent", false);
        return;
    }
    _entries.emplace(torrent.get(), std::move(e));
}

Statistics::Entry* Statistics::entry(const EntryPtr& torrent) {
    auto it = _entries.find(torrent.get());
    if (it == _entries.end()) {
        TLOG("no stat found");
        return nullptr;
    }
    return &it->second;
}

Statistics::Entry* Statistics::file_entry(const EntryPtr& torrent, int32_t index) {
    Entry* e = entry(torrent);
    if (e && (index < 0 || static_cast<size_t>(index) >= e->files.size())) {
        TLOG("index %d out of range %zu, no stat, hash=%s", index, e->files.size(), e->hash.c_str());
        return nullptr;
    }
    return e;
}

void Statistics::meta(const EntryPtr& torrent) {
    std::lock_guard<std::mutex> lock(_mutex);
    Entry* found = entry(torrent);
    if (!found) return;
    Entry& e = *found;
    e.got_meta = _source.now();
    if (e.files.empty()) prepare_files(e, _source.status(torrent) != BT_STATUS_STOPPED);
    log_entry(e, "got meta", true);
}

void Statistics::start(const EntryPtr& torrent, int32_t previous_status) {
    std::lock_guard<std::mutex> lock(_mutex);
    Entry* found = entry(torrent);
    if (!found) return;
    Entry& e = *found;
    if (e.start != 0 || previous_status != BT_STATUS_STOPPED) {
        log_entry(e, "stat start failed", false);
        return;
    }
    e.start = _source.now();
    e.got_meta = _source.has_meta(torrent) ? e.start : 0;
    e.is_post = false;
    if (!e.files.empty()) {
        const auto files = _source.files(torrent);
        for (size_t i = 0; i < e.files.size() && i < files.size(); ++i) {
            if (!e.files[i] || !files[i].wanted) continue;
            FileStat& f = *e.files[i];
            f.is_post = files[i].have >= files[i].size;
            if (!f.is_post) {
                f.start = e.start;
                f.end = 0;
                f.base = files[i].have;
            }
        }
    }
    log_entry(e, "stat start ok", true);
}

void Statistics::error(const EntryPtr& torrent) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const Entry* found = entry(torrent);
        if (!found || found->is_post) return;
    }
    close(torrent, "fail", 0);
}

void Statistics::close(const EntryPtr& torrent, const char* operation, int timeout_flag) {
    std::lock_guard<std::mutex> lock(_mutex);
    Entry* found = entry(torrent);
    if (!found) return;
    if (timeout_flag == 1) found->is_timeout = true;
    if (timeout_flag == 2) found->is_timeout = false;
    post_torrent(*found, operation);
}

std::string Statistics::torrent_part(const Entry& e, const std::string& operation) const {
    tessik_torrent_info info {};
    _source.info(e.torrent, info);
    const int64_t now = _source.now();
    int64_t elapse = -1;
    if (e.start > 0) {
        if (e.end >= e.start) elapse = e.end - e.start;
        else if (now >= e.start) elapse = now - e.start;
    }
    const int64_t meta_elapse = e.start > 0 && e.got_meta >= e.start ? e.got_meta - e.start : -1;
    return "hashstr=" + e.hash + "@#total_size=" + unum(info.total_size) + "@#wanted_size=" +
           unum(info.wanted_size) + "@#download_size=" + unum(info.download_size) + "@#piece_size=" +
           num(info.piece_size) + "@#file_cnt=" + num(static_cast<int64_t>(e.files.size())) + "@#peer_cnt=" +
           num(info.peer_cnt) + "@#got_meta=" + num(info.got_meta ? 1 : 0) + "@#elapse=" + num(elapse) +
           "@#meta_elapse=" + num(meta_elapse) + "@#is_timeout=" + num(e.is_timeout ? 1 : 0) +
           "@#progress=" + num(info.progress) + "@#is_complete=" + num(info.is_complete ? 1 : 0) +
           "@#status=" + num(info.status) + "@#error=" + num(info.error) + "@#operation=" + operation;
}

void Statistics::post_torrent(Entry& e, const std::string& operation) {
    if (e.start <= 0 || e.end != 0) {
        log_entry(e, "stat " + operation + " failed", false);
    } else {
        e.end = _source.now();
        log_entry(e, "stat " + operation + " ok", true);
    }
    bool reset = false;
    if (!e.files.empty()) {
        const auto files = _source.files(e.torrent);
        bool queued = false;
        for (size_t i = 0; i < e.files.size(); ++i) {
            const tessik_file_info* known = i < files.size() ? &files[i] : nullptr;
            queued = post_file(e, i, operation, known, false) || queued;
        }
        if (queued) wake();
        reset = true;
    } else if (!e.is_post) {
        add_stat("op=bt@#type=task_summary_bt@#" + torrent_part(e, operation), true);
        reset = true;
    }
    if (reset) {
        e.start = e.end = e.got_meta = 0;
        e.is_timeout = false;
        e.is_post = true;
    }
}

bool Statistics::post_file(Entry& e, size_t index, const std::string& operation, const tessik_file_info* known,
                           bool wake) {
    if (index >= e.files.size() || !e.files[index] || e.files[index]->is_post) return false;
    FileStat& f = *e.files[index];
    if (f.start <= 0 || f.end != 0) {
        TLOG("update file end failed (%zu): start=%lld;end=%lld;hash=%s", index, (long long)f.start,
             (long long)f.end, e.hash.c_str());
    } else {
        f.end = _source.now();
        TLOG("update file end ok (%zu): start=%lld;end=%lld;hash=%s", index, (long long)f.start,
             (long long)f.end, e.hash.c_str());
    }
    tessik_file_info file {};
    if (known) file = *known;
    std::string op = operation;
    if (!file.wanted && file.have < file.size && op == "complete") op = "file_unwant";
    const int64_t elapse = file_elapse(f.start, f.end);
    double speed = -1;
    if (elapse >= 1 && file.have > f.base) speed = static_cast<double>(file.have - f.base) / elapse;
    char speed_text[64];
    snprintf(speed_text, sizeof speed_text, "%.0f", speed);
    std::string record = "op=bt@#type=task_summary_bt@#" + torrent_part(e, op) + "@#file_idx=" +
                         num(static_cast<int64_t>(index)) + "@#file_size=" + unum(file.size) +
                         "@#file_have=" + unum(file.have) + "@#file_base=" + unum(f.base) +
                         "@#file_complete=" + num(file.have >= file.size ? 1 : 0) + "@#file_progress=" +
                         num(file.progress) + "@#file_elapse=" + num(elapse) + "@#file_speed=" + speed_text;
    add_stat(std::move(record), wake);
    f.start = f.end = 0;
    f.base = 0;
    f.is_post = true;
    return true;
}

void Statistics::file_want(const EntryPtr& torrent, int32_t index, bool wanted, bool removal,
                           int32_t previous_status) {
    std::lock_guard<std::mutex> lock(_mutex);
    Entry* found = file_entry(torrent, index);
    if (!found) return;
    Entry& e = *found;
    const auto n = static_cast<size_t>(index);
    if (!e.files[n]) e.files[n] = FileStat {};
    if (previous_status == BT_STATUS_STOPPED) return;
    const auto files = _source.files(torrent);
    const tessik_file_info* known = n < files.size() ? &files[n] : nullptr;
    if (!wanted) {
        post_file(e, n, removal ? "file_remove" : "file_unwant", known, true);
        return;
    }
    FileStat& f = *e.files[n];
    if (f.start != 0) {
        TLOG("file stat start failed (%d): start=%lld;hash=%s", index, (long long)f.start, e.hash.c_str());
        return;
    }
    const bool complete = known && known->have >= known->size;
    f.is_post = complete;
    if (!complete) {
        f.start = _source.now();
        f.end = 0;
        f.base = known ? known->have : 0;
    }
    TLOG("file stat start ok (%d): start=%lld;base=%llu;hash=%s", index, (long long)f.start,
         (unsigned long long)f.base, e.hash.c_str());
}

void Statistics::file_complete(const EntryPtr& torrent, int32_t index, const tessik_file_info& file) {
    std::lock_guard<std::mutex> lock(_mutex);
    Entry* found = file_entry(torrent, index);
    if (!found) return;
    Entry& e = *found;
    if (file.wanted && file.have >= file.size) {
        if (post_file(e, static_cast<size_t>(index), "file_complete", &file, false)) wake();
    }
}

void Statistics::cleanup() {
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto& item : _entries) post_torrent(item.second, "cleanup");
    _entries.clear();
}

void Statistics::drop(const EntryPtr& torrent) {
    std::lock_guard<std::mutex> lock(_mutex);
    _entries.erase(torrent.get());
}

bool Statistics::has(const EntryPtr& torrent) const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _entries.count(torrent.get()) != 0;
}

void Statistics::startup_record() {
    add_stat("op=bt@#type=tessik_init@#version=1.0.10.30@#platform=10@#product=0", true);
}

void Statistics::add_stat(std::string record, bool wake_thread) {
    record += _source.tail();
    {
        std::lock_guard<std::mutex> lock(_queue.mutex);
        _queue.records.push_back(record);
    }
    TLOG("report stat(%d): %s", wake_thread, record.c_str());
    if (wake_thread) wake();
}

void Statistics::wake() { _queue.cond.notify_all(); }

}  // namespace tessik
