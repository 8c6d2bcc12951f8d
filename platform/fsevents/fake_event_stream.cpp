#include "platform/fsevents/fake_event_stream.h"

#include <cerrno>

namespace platform {
namespace fsevents {

int FakeEventStream::start(const std::string& root, double latency_seconds, EventCallback callback) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_running.load()) {
        return EBUSY;
    }
    if (root.empty() || !callback) {
        return EINVAL;
    }
    ++_starts;
    if (_start_error != 0) {
        const int error = _start_error;
        _start_error = 0;
        return error;
    }
    _root = root;
    _latency = latency_seconds;
    _callback = std::move(callback);
    _running = true;
    return 0;
}

void FakeEventStream::stop() {
    std::lock_guard<std::mutex> lock(_mutex);
    _running = false;
    _callback = nullptr;
}

bool FakeEventStream::deliver(const std::vector<Event>& events) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_running.load() || !_callback) {
        return false;
    }
    _callback(events);
    return true;
}

std::string FakeEventStream::root() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _root;
}

double FakeEventStream::latency() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _latency;
}

}  // namespace fsevents
}  // namespace platform
