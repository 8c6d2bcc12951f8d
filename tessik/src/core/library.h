#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "tessik/src/core/engine.h"
#include "tessik/src/core/file_property.h"
#include "tessik/src/core/statistics.h"
#include "tessik/src/core/tessik.h"
#include "tessik/src/core/watchdog.h"

namespace tessik {

// Process-wide state of the one session. Plain values: tessik_init and tessik_cleanup must
// not run beside other exports (the callers' contract).
struct Library {
    bool running = false;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Statistics> stats;
    Watchdog watchdog;
    FilePropertyMap properties;
    std::string config_dir;
};

Library& library();
extern const char kVersion[];

// Identity texts read by the statistics upload; they survive a stop.
struct Identity {
    std::mutex mutex;
    std::string appversion, devid, uid, cookie;
    std::string user_agent = std::string("cumbrel;BT;") + "1.0.10.30";
};
Identity& identity();

// Shared by the exports: engine messages into the log, then whether the session runs.
bool check_running();
// 0 and the torrent, or 8107/8110/8111.
int32_t find_torrent_by_hash(const char* hash, EntryPtr& entry);

int32_t init_library(const tessik_init_param& param);
int32_t cleanup_library();
int32_t get_param(int32_t key, char* buffer, int32_t size);
int32_t set_param(int32_t key, const char* value);

int32_t add_torrent(const char* link, int32_t count, const bool* wanted, const int32_t* priorities, char* hash);
int32_t get_torrents(tessik_torrent_info* infos, int32_t* count);
int32_t get_torrent(const char* hash, tessik_torrent_info* info);
int32_t start_torrent(const char* hash);
int32_t stop_torrent(const char* hash);
int32_t remove_torrent(const char* hash, int32_t with_files);
int32_t get_torrent_files(const char* hash, tessik_file_info* files, int32_t* count);
int32_t get_torrent_file(const char* hash, int32_t index, tessik_file_info* file);
int32_t want_torrent_file(const char* hash, int32_t index, int32_t wanted);
int32_t priority_torrent_file(const char* hash, int32_t index, int32_t priority);
int32_t remove_torrent_file(const char* hash, int32_t index);
void test_torrent(int32_t start, const char** links, int32_t link_count, int32_t repeat);

// Raised from the engine's alert thread.
void on_metadata_complete(const EntryPtr& entry);
void on_data_complete(const EntryPtr& entry, bool was_running);
// Parts of the one-second tick.
void statistics_scan();
void overtime_pass();
void test_feed(int64_t tick);
void status_dump();
void test_counter_add(int32_t n);
bool test_list_empty();

// Applies file choices to a torrent with metadata (count cut to the file count).
void set_torrent_file_property(const EntryPtr& entry, int32_t count, const bool* wanted, const int32_t* priorities);
// Ticks of the no-progress watch of torrents watched from now on (900 unless changed).
void set_no_progress_limit(int32_t ticks);
int64_t tick_count();

}  // namespace tessik
