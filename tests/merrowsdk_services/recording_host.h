#pragma once

// A host of the engine's service layer for tests: starts the engine with recording log,
// statistics and event callbacks and tears it down again, as the kernel would.

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace merrow_test {

struct LogLine {
    int level;
    std::string text;
    std::thread::id thread;
};

struct Statistic {
    int level;
    std::string category;
    std::string text;
    std::string extra;
};

struct CommonEvent {
    int event;
    std::string text;
    int length;
    std::thread::id thread;
};

// What the host's callbacks received; the callbacks are static, so one recorder at a time.
class RecordingHost {
public:
    RecordingHost();
    ~RecordingHost();

    // The engine's start with this host's callbacks (log null when asked).
    int start(bool with_log = true, bool with_statistics = true);
    // merrow_uninit's path: the exit manager's exit.
    void stop();
    bool started() const { return _started; }

    std::vector<LogLine> lines() const;
    std::vector<Statistic> statistics() const;
    std::vector<CommonEvent> events() const;
    // Lines and statistics whose text contains the needle.
    std::size_t count_lines(const std::string& needle) const;
    // Waits until every job posted to the worker loop so far has run.
    void drain_worker() const;
    // The worker loop's thread.
    std::thread::id worker_thread() const;

    static void on_log(int level, const char* line);
    static void on_statistic(int level, const char* category, const char* text, const char* extra);
    static void on_event(int event, const char* text, int length);

private:
    bool _started = false;
};

}  // namespace merrow_test
