#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/fsevents/event_stream.h"

struct inotify_event;

namespace platform {
namespace fsevents {

// The change stream on inotify. start adds one watch per folder of the tree on the caller's
// thread (so every change after start is seen), then a thread of the stream's own reads the
// kernel's queue, follows new and moved folders, pairs the halves of a rename by their
// cookie and hands each latency window's events to the callback. A full kernel queue or a
// watch that cannot be added becomes a must-scan event for the affected folder.
//
// Everything below the control mutex is owned by the stream thread while it runs.
class InotifyEventStream : public EventStream {
public:
    InotifyEventStream() = default;
    ~InotifyEventStream() override;
    InotifyEventStream(const InotifyEventStream&) = delete;
    InotifyEventStream& operator=(const InotifyEventStream&) = delete;

    int start(const std::string& root, double latency_seconds, EventCallback callback) override;
    void stop() override;
    bool is_running() const override { return _running.load(); }

    // Number of folders watched; for measurements.
    std::size_t watch_count() const { return _watch_count.load(); }

private:
    struct MoveOut {
        std::uint32_t cookie;
        std::string path;
        bool is_dir;
    };

    void run();
    void read_queue();
    void handle(const struct inotify_event& event);
    void handle_moved_to(const std::string& path, std::uint32_t cookie, bool is_dir);
    // Watches the folder and every folder below it; with report set, what is found inside
    // is recorded as created (it may have appeared before its folder's watch existed).
    void add_tree(const std::string& dir, bool report);
    bool add_watch(const std::string& dir);
    void move_watches(const std::string& from, const std::string& to);
    void drop_watches(const std::string& dir);
    void settle_moves();
    void record(const std::string& path, std::uint32_t flags);
    void deliver();
    void release();

    std::mutex _control;  // serialises start and stop
    std::thread _thread;
    std::atomic<bool> _running{false};
    std::atomic<bool> _quit{false};
    int _inotify = -1;
    int _wake[2] = {-1, -1};

    std::string _root;
    int _root_watch = -1;
    std::chrono::steady_clock::duration _latency{};
    EventCallback _callback;

    std::unordered_map<int, std::string> _dirs;  // watch descriptor -> folder path
    std::atomic<std::size_t> _watch_count{0};
    std::vector<MoveOut> _moves;                 // renames whose new half is not read yet
    std::vector<Event> _pending;
    std::unordered_map<std::string, std::size_t> _pending_index;
    std::chrono::steady_clock::time_point _window_start;
    std::uint64_t _next_id = 0;
};

}  // namespace fsevents
}  // namespace platform
