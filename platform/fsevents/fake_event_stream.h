#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fsevents/event_stream.h"

namespace platform {
namespace fsevents {

// A stream whose deliveries a test scripts: deliver() hands the events to the callback on
// the calling thread, as the real stream does on its own, so a test can produce flag
// combinations, overflows and split renames that the machine seldom produces.
class FakeEventStream : public EventStream {
public:
    int start(const std::string& root, double latency_seconds, EventCallback callback) override;
    void stop() override;
    bool is_running() const override { return _running.load(); }

    // The next start answers this value (0 by default) and does not run when it is not 0.
    void fail_next_start(int error) { _start_error = error; }
    // False when the stream does not run (nothing delivered).
    bool deliver(const std::vector<Event>& events);

    std::string root() const;
    double latency() const;
    int start_count() const { return _starts.load(); }

private:
    mutable std::mutex _mutex;  // guards root, latency, callback; held during a delivery
    std::string _root;
    double _latency = 0;
    EventCallback _callback;
    std::atomic<bool> _running{false};
    std::atomic<int> _starts{0};
    int _start_error = 0;
};

}  // namespace fsevents
}  // namespace platform
