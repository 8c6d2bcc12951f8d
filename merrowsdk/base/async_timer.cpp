#include "merrowsdk/base/async_timer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/placeholders.hpp>
#include <boost/asio/post.hpp>
#include <boost/bind/bind.hpp>

#include "base/timer/manual_clock.h"
#include "merrowsdk/base/internal_log.h"

namespace base {
inline namespace engine {

AsyncTimer::AsyncTimer(boost::asio::io_context& ios) : _ios(ios), _timer(ios) {}

AsyncTimer::~AsyncTimer() = default;

boost::system::error_code AsyncTimer::arm(const boost::shared_ptr<AsyncTimer>& self) {
    boost::system::error_code error;
    const std::uint64_t generation = _generation;
    const int interval = _interval.load();
    if (const auto manual = std::dynamic_pointer_cast<timer::ManualClock>(timer::current_clock())) {
        _manual_id = manual->schedule(interval, 0, [self, generation] {
            boost::asio::post(self->_ios, [self, generation] { self->on_timer(boost::system::error_code(), generation); });
        });
        _manual = manual;
        return error;
    }
    _timer.expires_from_now(boost::posix_time::milliseconds(interval), error);
    if (error) {
        return error;
    }
    _timer.async_wait(boost::bind(&AsyncTimer::on_timer, self, boost::asio::placeholders::error, generation));
    return error;
}

void AsyncTimer::disarm_manual() {
    if (const auto manual = _manual.lock()) {
        manual->unschedule(_manual_id);
    }
    _manual.reset();
}

int AsyncTimer::start(int interval_ms, bool repeat, boost::function<void()> callback) {
    if (!MERROW_CHECK(interval_ms >= 1) || !MERROW_CHECK(!callback.empty())) {
        return 1;
    }
    const boost::shared_ptr<AsyncTimer> self = shared_from_this();
    boost::recursive_mutex::scoped_lock lock(_lock);
    if (_interval.load() >= 1) {
        return 0;
    }
    _interval.store(interval_ms);
    _repeat.store(repeat);
    _callback = callback;
    ++_generation;
    const boost::system::error_code error = arm(self);
    if (!MERROW_CHECK(!error)) {
        return error.value();
    }
    return 0;
}

void AsyncTimer::on_timer(const boost::system::error_code& error, std::uint64_t generation) {
    boost::function<void()> callback;
    {
        boost::recursive_mutex::scoped_lock lock(_lock);
        if (generation != _generation) {
            return;
        }
        if (error) {
            if (!_repeat.load()) {
                _interval.store(0);
            }
            return;
        }
        _manual.reset();
        callback = _callback;
    }
    if (callback) {
        callback();
    }
    boost::recursive_mutex::scoped_lock lock(_lock);
    if (generation != _generation) {
        return;  // the callback cancelled or restarted its own timer
    }
    if (_repeat.load()) {
        arm(shared_from_this());  // a failure ends the repetition silently
    } else {
        _interval.store(0);
    }
}

int AsyncTimer::cancel() {
    boost::function<void()> released;
    boost::system::error_code error;
    {
        boost::recursive_mutex::scoped_lock lock(_lock);
        released.swap(_callback);
        _interval.store(0);
        _repeat.store(false);
        ++_generation;
        disarm_manual();
        _timer.cancel(error);
    }
    if (!MERROW_CHECK(!error)) {
        return error.value();
    }
    return 0;
}

}  // namespace engine
}  // namespace base
