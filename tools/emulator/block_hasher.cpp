#include "tools/emulator/block_hasher.h"

#include <pthread.h>

#include <algorithm>

namespace emulator {

namespace {

std::string boundary_of(const std::string& content_type) {
    auto b = content_type.find("boundary=");
    if (content_type.find("multipart/form-data") == std::string::npos || b == std::string::npos) return {};
    std::string boundary = content_type.substr(b + 9);
    if (!boundary.empty() && boundary.front() == '"') boundary = boundary.substr(1, boundary.find('"', 1) - 1);
    return boundary;
}

// A multipart body ends at least with "\r\n--" boundary "--\r\n": never worked on ahead.
std::size_t tail_of(const std::string& boundary) { return boundary.empty() ? 0 : boundary.size() + 8; }

}  // namespace

bool block_region(const std::string& content_type, const std::string& body, std::size_t& start, std::size_t& end) {
    std::string boundary = boundary_of(content_type);
    if (boundary.empty()) {
        start = 0;
        end = body.size();
        return true;
    }
    std::size_t first = body.find("--" + boundary);
    if (first == std::string::npos) return false;
    std::size_t head_end = body.find("\r\n\r\n", first);
    if (head_end == std::string::npos) return false;
    start = head_end + 4;
    end = body.find("\r\n--" + boundary, start);
    return end != std::string::npos;
}

BlockHasher::BlockHasher(const std::string& content_type, std::shared_ptr<Md5Stream> running, Sink store,
                         std::size_t cap, Done done)
    : _boundary(boundary_of(content_type)), _running(std::move(running)), _done(std::move(done)) {
    _lanes[0].take = [this](const char* d, std::size_t n) {
        _block.update(d, n);
        return true;
    };
    if (_running) {
        Md5Stream* digest = _running.get();
        _lanes[1].take = [digest](const char* d, std::size_t n) {
            digest->update(d, n);
            return true;
        };
    }
    if (store) {
        // Offsets handed to the sink count from the block's first byte.
        _lanes[2].cap = cap;
        _lanes[2].take = [store, written = std::size_t{0}](const char* d, std::size_t n) mutable {
            bool ok = store(written, d, n);
            written += n;
            return ok;
        };
    }
    static const char* const names[] = {"block-md5", "file-md5", "block-store"};
    for (int i = 0; i < 3; ++i) {
        Lane& lane = _lanes[i];
        if (!lane.take) continue;
        lane.thread = std::thread([this, &lane, name = names[i]] {
            pthread_setname_np(pthread_self(), name);  // tells the lanes apart in a profile
            work(lane);
        });
    }
}

BlockHasher::~BlockHasher() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_finished) _stopping = true;  // a finished request lets the running digest end its work
    }
    _changed.notify_all();
    for (auto& lane : _lanes) {
        if (lane.thread.joinable()) lane.thread.join();
    }
    if (!_done) return;
    bool carried = _finished && _usable && _taken && _running && _lanes[1].ok && _lanes[1].done == _end;
    _done(carried ? _running : nullptr, _finished);
}

std::size_t BlockHasher::limit_locked(const Lane& lane) const {
    if (_start == std::string::npos) return 0;
    std::size_t limit;
    if (_end != std::string::npos) {
        limit = _end;
    } else {
        std::size_t tail = tail_of(_boundary);
        limit = _total > tail ? std::min(_have, _total - tail) : 0;
    }
    limit = std::max(limit, _start);
    if (lane.cap != std::string::npos) limit = std::min(limit, _start + lane.cap);
    return limit;
}

void BlockHasher::received(const char* body, std::size_t have, std::size_t total) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _base = body;
        _have = have;
        _total = total;
        if (_start == std::string::npos && !_failed) {
            if (_boundary.empty()) {
                _start = 0;
            } else {
                const char* end = body + have;
                const char* found = std::search(body, end, "\r\n\r\n", "\r\n\r\n" + 4);
                if (found != end) {
                    _start = static_cast<std::size_t>(found - body) + 4;
                } else if (have >= 65536 || have == total) {
                    _failed = true;  // no part head where one belongs: the handler works it out
                }
            }
            if (_start != std::string::npos) {
                for (auto& lane : _lanes) lane.done = _start;
            }
        }
    }
    _changed.notify_all();
}

void BlockHasher::work(Lane& lane) {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _changed.wait(lock, [&] {
            return _stopping || _failed || _end != std::string::npos ||
                   (_start != std::string::npos && limit_locked(lane) > lane.done);
        });
        if (_stopping || _failed) return;
        std::size_t limit = limit_locked(lane);
        if (_start != std::string::npos && limit > lane.done) {
            const char* from = _base + lane.done;
            std::size_t size = limit - lane.done;
            lock.unlock();
            bool ok = lane.take(from, size);
            lock.lock();
            lane.ok = lane.ok && ok;
            lane.done = limit;
            continue;
        }
        if (_end != std::string::npos) return;  // finish() set the end and everything is taken
    }
}

bool BlockHasher::finish(std::size_t start, std::size_t end, std::string& block_md5) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _finished = true;
        bool usable = !_failed && _start == start && _have == _total && _base != nullptr && end >= start;
        for (auto& lane : _lanes) {
            if (lane.take && lane.done > end) usable = false;
        }
        _usable = usable;
        _end = usable ? end : start;  // an unusable body: the lanes stop where they are
        if (!usable) _stopping = true;
    }
    _changed.notify_all();
    for (Lane* lane : {&_lanes[0], &_lanes[2]}) {
        if (lane->thread.joinable()) lane->thread.join();
    }
    if (!_usable) return false;
    _stored = _lanes[2].take && _lanes[2].ok && _lanes[2].done == std::min(end, start + _lanes[2].cap) &&
              end - start <= _lanes[2].cap;
    block_md5 = _block.finish();
    return true;
}

}  // namespace emulator
