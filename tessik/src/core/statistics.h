#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tessik/src/core/stat_queue.h"
#include "tessik/src/core/tessik.h"
#include "tessik/src/core/torrent_entry.h"

namespace tessik {

// Per-torrent statistics periods and the records made when a period closes. Events come
// from callers' threads, the alert thread, the timer thread and the stopping thread; the
// entry lock is taken before the queue lock.
class Statistics {
public:
    struct Source {
        std::function<void(const EntryPtr&, tessik_torrent_info&)> info;  // statistics view
        std::function<std::vector<tessik_file_info>(const EntryPtr&)> files;
        std::function<bool(const EntryPtr&)> has_meta;
        std::function<int32_t(const EntryPtr&)> status;
        std::function<int64_t()> now;
        std::function<std::string()> tail;  // "@#uid=...@#deviceid=...@#app_version=..."
    };

    Statistics(Source source, StatQueue& queue) : _source(std::move(source)), _queue(queue) {}

    void create(const EntryPtr& entry, const std::string& hash, bool started);
    void meta(const EntryPtr& entry);
    void start(const EntryPtr& entry, int32_t previous_status);
    void stop(const EntryPtr& entry) { close(entry, "stop", 0); }
    void remove(const EntryPtr& entry) { close(entry, "remove", 0); }
    void timeout(const EntryPtr& entry) { close(entry, "timeout", 1); }
    void complete(const EntryPtr& entry) { close(entry, "complete", 2); }
    void error(const EntryPtr& entry);
    void file_want(const EntryPtr& entry, int32_t index, bool wanted, bool removal, int32_t previous_status);
    void file_complete(const EntryPtr& entry, int32_t index, const tessik_file_info& file);
    // Closes every entry with "cleanup" and frees them all.
    void cleanup();
    // Forgets a removed torrent's entry (after its "remove" record, if any).
    void drop(const EntryPtr& entry);
    bool has(const EntryPtr& entry) const;

    void startup_record();
    void add_stat(std::string record, bool wake);
    void wake();

private:
    struct FileStat {
        bool is_post = false;
        int64_t start = 0;
        int64_t end = 0;
        uint64_t base = 0;
    };
    struct Entry {
        int64_t start = 0;
        int64_t end = 0;
        int64_t got_meta = 0;
        bool is_timeout = false;
        bool is_post = false;
        EntryPtr torrent;
        std::string hash;
        std::vector<std::optional<FileStat>> files;
    };

    void close(const EntryPtr& entry, const char* operation, int timeout_flag);
    // The entry of a torrent (and of one of its files); null, with a log line, when there is
    // none. Called with the lock held.
    Entry* entry(const EntryPtr& torrent);
    Entry* file_entry(const EntryPtr& torrent, int32_t index);
    void post_torrent(Entry& e, const std::string& operation);
    bool post_file(Entry& e, size_t index, const std::string& operation, const tessik_file_info* known,
                   bool wake);
    void prepare_files(Entry& e, bool started);
    std::string torrent_part(const Entry& e, const std::string& operation) const;
    void log_entry(const Entry& e, const std::string& label, bool with_files) const;

    Source _source;
    StatQueue& _queue;
    mutable std::mutex _mutex;
    std::map<TorrentEntry*, Entry> _entries;
};

}  // namespace tessik
