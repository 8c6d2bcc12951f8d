#include "tools/emulator/block_hasher.h"

#include <algorithm>
#include <cstring>

namespace emulator {

namespace {

std::string boundary_of(const std::string& content_type) {
    auto b = content_type.find("boundary=");
    if (content_type.find("multipart/form-data") == std::string::npos || b == std::string::npos) return {};
    std::string boundary = content_type.substr(b + 9);
    if (!boundary.empty() && boundary.front() == '"') boundary = boundary.substr(1, boundary.find('"', 1) - 1);
    return boundary;
}

// A multipart body ends at least with "\r\n--" boundary "--\r\n": never hashed ahead.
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
                         std::size_t cap, std::function<void()> abandoned)
    : _boundary(boundary_of(content_type)), _running(std::move(running)), _abandoned(std::move(abandoned)) {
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
        // Offsets given to the sink count from the block's first byte.
        _lanes[2].cap = cap;
        _lanes[2].take = [this, store, written = std::size_t{0}](const char* d, std::size_t n) mutable {
            bool ok = store(written, d, n);
            written += n;
            return ok;
        };
    }
    for (auto& lane : _lanes) {
        if (lane.take) lane.thread = std::thread([this, &lane] { work(lane); });
    }
}

BlockHasher::~BlockHasher() {
    stop();
    if (!_finished && _abandoned) _abandoned();
}

void BlockHasher::stop() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _changed.notify_all();
    for (auto& lane : _lanes) {
        if (lane.thread.joinable()) lane.thread.join();
    }
}

std::size_t BlockHasher::limit_locked() const {
    if (_start == std::string::npos) return 0;
    std::size_t tail = tail_of(_boundary);
    std::size_t limit = _total > tail ? std::min(_have, _total - tail) : 0;
    return std::max(limit, _start);
}

std::size_t BlockHasher::lane_limit_locked(const Lane& lane) const {
    std::size_t limit = limit_locked();
    if (lane.cap != std::string::npos && _start != std::string::npos) limit = std::min(limit, _start + lane.cap);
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
                for (auto& lane : _lanes) lane.hashed = _start;
            }
        }
    }
    _changed.notify_all();
}

void BlockHasher::work(Lane& lane) {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _changed.wait(lock, [&] {
            return _stopping || _failed || _finishing ||
                   (_start != std::string::npos && lane_limit_locked(lane) > lane.hashed) || (_total > 0 && _have == _total);
        });
        if (_stopping || _failed) return;
        std::size_t limit = lane_limit_locked(lane);
        if (_start != std::string::npos && limit > lane.hashed) {
            const char* from = _base + lane.hashed;
            std::size_t size = limit - lane.hashed;
            lock.unlock();
            bool ok = lane.take(from, size);
            lock.lock();
            lane.ok = lane.ok && ok;
            lane.hashed = limit;
            continue;
        }
        if (_have == _total || _finishing) return;
    }
}

bool BlockHasher::finish(std::size_t start, std::size_t end, std::string& block_md5) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _finishing = true;
    }
    _changed.notify_all();
    for (auto& lane : _lanes) {
        if (lane.thread.joinable()) lane.thread.join();
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _finished = true;
    bool usable = !_failed && _start == start && _have == _total && _base != nullptr;
    for (auto& lane : _lanes) {
        if (lane.take && lane.hashed > end) usable = false;
    }
    if (!usable) {
        _running.reset();
        return false;
    }
    for (auto& lane : _lanes) {
        if (!lane.take) continue;
        std::size_t stop = lane.cap == std::string::npos ? end : std::min(end, start + lane.cap);
        if (lane.hashed < stop) lane.ok = lane.take(_base + lane.hashed, stop - lane.hashed) && lane.ok;
        lane.hashed = stop;
    }
    _stored = _lanes[2].take && _lanes[2].ok && end - start <= _lanes[2].cap;
    block_md5 = _block.finish();
    return true;
}

}  // namespace emulator
