#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <libtorrent/download_priority.hpp>
#include <libtorrent/fwd.hpp>

#include "tessik/src/core/session_settings.h"
#include "tessik/src/core/tessik.h"
#include "tessik/src/core/torrent_entry.h"
#include "tessik/src/core/torrent_store.h"

namespace tessik {

// The one libtorrent session with what libtorrent lacks for this interface: saved torrents,
// an own download queue, wanted flags apart from priorities, local errors, add order and the
// stop after completion. Exports run on callers' threads; alerts are handled on the engine's
// own thread, which raises the metadata and completeness events. `_mutex` guards the entry
// list and the entries' own fields; libtorrent is never called while it is held.
class Engine {
public:
    struct Events {
        std::function<void(const EntryPtr&)> metadata;
        std::function<void(const EntryPtr&, bool was_running)> complete;
    };
    struct AddResult {
        int32_t code = 0;
        EntryPtr entry;
    };

    Engine(const SessionSettings& settings, std::string config_dir, Events events);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool open();
    // Adds the saved torrents; answers them in add order.
    std::vector<EntryPtr> load_saved();
    // Saves resume data (bounded wait), stops the alert thread and the session.
    void close();

    AddResult add_magnet(const std::string& link, std::string& error);
    AddResult add_torrent_file(const std::string& path, std::string& error);
    EntryPtr find(const std::string& hash) const;
    std::vector<EntryPtr> entries() const;

    void fill_info(const EntryPtr& entry, tessik_torrent_info& info, bool stat_view) const;
    bool has_metadata(const EntryPtr& entry) const;
    int file_count(const EntryPtr& entry) const;
    // Every file record of the torrent (empty without metadata).
    std::vector<tessik_file_info> files(const EntryPtr& entry) const;
    bool file_info(const EntryPtr& entry, int index, tessik_file_info& info) const;
    std::string file_path(const EntryPtr& entry, int index) const;
    int32_t status(const EntryPtr& entry) const;
    void set_file_wanted(const EntryPtr& entry, int index, bool wanted);
    void set_file_priority(const EntryPtr& entry, int index, int32_t priority);
    std::pair<int, std::string> error_of(const EntryPtr& entry) const;

    void start_torrent(const EntryPtr& entry);
    void stop_torrent(const EntryPtr& entry);
    void remove_torrent(const EntryPtr& entry, bool with_files);
    void set_local_error(const EntryPtr& entry, const std::string& text);

    std::string download_dir() const;
    void set_download_dir(const std::string& folder);
    int speed_limit() const;  // kB/s, -1 when off
    void set_speed_limit(int kbps);
    int queue_size() const;   // -1 when off
    void set_queue_size(int size);
    int peer_limit() const;
    void set_peer_limit(int limit);
    int peer_limit_per_torrent() const;
    void set_peer_limit_per_torrent(int limit);
    const SessionSettings& settings() const { return _settings; }
    // Starts queued torrents while the queue has room.
    void apply_queue();

private:
    void alert_loop();
    void handle_alert(lt::alert* alert);
    EntryPtr entry_of(const lt::torrent_handle& handle) const;
    AddResult add_params(lt::add_torrent_params& params, std::string& error);
    void apply_settings();
    void persist(const EntryPtr& entry);
    void request_save(const EntryPtr& entry);
    void pause_counting(const EntryPtr& entry);
    void on_metadata(const EntryPtr& entry);
    void on_finished(const EntryPtr& entry);

    SessionSettings _settings;
    std::string _config_dir;
    Events _events;
    TorrentStore _store;
    std::unique_ptr<lt::session> _session;

    mutable std::mutex _mutex;
    std::vector<EntryPtr> _entries;
    int64_t _next_seq = 1;
    int _queue_size = -1;

    std::mutex _save_mutex;
    std::condition_variable _save_cond;
    int _pending_saves = 0;

    std::atomic<bool> _stop {false};
    std::thread _alert_thread;
};

// Wanted flag and priority to libtorrent's one priority.
lt::download_priority_t lt_priority_of(bool wanted, int32_t priority);

// 40 hexadecimal characters (any case) to the lowercase form; empty when malformed.
std::string normalize_hash(const char* text);

}  // namespace tessik
