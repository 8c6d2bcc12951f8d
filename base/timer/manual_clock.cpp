#include "base/timer/manual_clock.h"

#include <chrono>

#include "base/internal_log.h"

namespace base {
namespace timer {

ManualClock::ManualClock()
    : ManualClock(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count(),
                  std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count()) {}

ManualClock::ManualClock(std::int64_t steady_ms, std::int64_t wall_ms) : _steady(steady_ms), _wall(wall_ms) {}

void ManualClock::advance(std::int64_t ms) {
    if (!BASE_CHECK(ms >= 0)) {
        return;
    }
    std::lock_guard<std::mutex> advancing(_advance_mutex);
    const std::int64_t target = _steady.load() + ms;
    for (;;) {
        std::function<void()> fire;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_due.empty() || _due.begin()->first.first > target) {
                break;
            }
            auto first = _due.begin();
            const std::int64_t due = first->first.first;
            if (due > _steady.load()) {
                _wall.fetch_add(due - _steady.load());
                _steady.store(due);
            }
            Entry entry = std::move(first->second);
            _due.erase(first);
            if (entry.interval_ms > 0) {
                const Key next{due + entry.interval_ms, _next_sequence++};
                _by_id[entry.id] = next;
                fire = entry.fire;
                _due.emplace(next, std::move(entry));
            } else {
                _by_id.erase(entry.id);
                fire = std::move(entry.fire);
            }
        }
        fire();
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _wall.fetch_add(target - _steady.load());
    _steady.store(target);
}

void ManualClock::set_wall_ms(std::int64_t wall_ms) {
    std::lock_guard<std::mutex> lock(_mutex);
    _wall.store(wall_ms);
}

std::size_t ManualClock::pending_timers() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _due.size();
}

std::uint64_t ManualClock::schedule(std::int64_t delay_ms, std::int64_t interval_ms, std::function<void()> fire) {
    std::lock_guard<std::mutex> lock(_mutex);
    const std::uint64_t sequence = _next_sequence++;
    const Key key{_steady.load() + (delay_ms > 0 ? delay_ms : 0), sequence};
    _by_id[sequence] = key;
    _due.emplace(key, Entry{sequence, interval_ms, std::move(fire)});
    return sequence;
}

bool ManualClock::unschedule(std::uint64_t id) {
    std::function<void()> released;  // what the wait held goes outside the lock
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _by_id.find(id);
    if (found == _by_id.end()) {
        return false;
    }
    auto entry = _due.find(found->second);
    released = std::move(entry->second.fire);
    _due.erase(entry);
    _by_id.erase(found);
    return true;
}

}  // namespace timer
}  // namespace base
