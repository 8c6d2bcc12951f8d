#include "base/timer/async_timer.h"

#include <exception>

#include <boost/asio/io_context.hpp>
#include <boost/asio/placeholders.hpp>
#include <boost/asio/post.hpp>
#include <boost/bind/bind.hpp>

#include "base/internal_log.h"
#include "base/timer/manual_clock.h"

namespace base {
namespace timer {

AsyncTimer::AsyncTimer(boost::asio::io_context& ios) : _ios(ios), _timer(ios) {}

AsyncTimer::~AsyncTimer() = default;

boost::system::error_code AsyncTimer::arm(const boost::shared_ptr<AsyncTimer>& self) {
    boost::system::error_code error;
    _timer.expires_from_now(boost::posix_time::microseconds(static_cast<std::int64_t>(_interval.load()) * 1000), error);
    if (error) {
        return error;
    }
    _timer.async_wait(boost::bind(&AsyncTimer::on_timer, self, boost::asio::placeholders::error, _generation));
    return error;
}

void AsyncTimer::arm_manual(const std::shared_ptr<ManualClock>& clock, const boost::shared_ptr<AsyncTimer>& self) {
    const std::uint64_t generation = _generation;
    const int interval = _interval.load();
    // The clock holds the timer while the wait is scheduled, as an armed asio wait does.
    _manual_id = clock->schedule(interval, _repeat ? interval : 0, [self, generation] {
        boost::asio::post(self->_ios, [self, generation] { self->on_timer(boost::system::error_code(), generation); });
    });
    _manual = clock;
    _on_manual = true;
}

void AsyncTimer::disarm_manual() {
    if (const std::shared_ptr<ManualClock> clock = _manual.lock()) {
        (void)clock->unschedule(_manual_id);
    }
    _manual.reset();
    _on_manual = false;
}

int AsyncTimer::start(int interval_ms, bool repeat, boost::function<void()> callback) {
    if (!BASE_CHECK(interval_ms >= 1) || !BASE_CHECK(!callback.empty())) {
        return 1;
    }
    try {
        // Taken first: a timer not owned by a shared pointer fails here without a change.
        const boost::shared_ptr<AsyncTimer> self = shared_from_this();
        const std::shared_ptr<ManualClock> manual = std::dynamic_pointer_cast<ManualClock>(current_clock());
        boost::recursive_mutex::scoped_lock lock(_mutex);
        if (_interval.load() > 0) {
            return 0;
        }
        _interval.store(interval_ms);
        _repeat = repeat;
        _callback.swap(callback);
        ++_generation;
        if (manual) {
            arm_manual(manual, self);
            return 0;
        }
        const boost::system::error_code error = arm(self);
        if (!BASE_CHECK(!error)) {
            return error.value();
        }
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "AsyncTimer::start error[%s]", e.what());
        return 1;
    }
}

void AsyncTimer::on_timer(const boost::system::error_code& error, std::uint64_t generation) {
    boost::function<void()> callback;
    {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        if (generation != _generation) {
            return;  // cancelled or restarted since this wait was armed
        }
        if (error) {
            if (!_repeat) {
                _interval.store(0);
            }
            return;
        }
        callback = _callback;
    }
    try {
        if (callback) {
            callback();
        }
        boost::function<void()> finished;
        boost::recursive_mutex::scoped_lock lock(_mutex);
        if (generation != _generation) {
            return;  // the callback cancelled or restarted its own timer
        }
        if (_repeat) {
            if (!_on_manual) {
                (void)arm(shared_from_this());
            }  // else the manual clock keeps the repeating wait scheduled
        } else {
            _manual.reset();
            _on_manual = false;
            // A fired one-shot timer lets go of its callback, and with it of its owner.
            finished.swap(_callback);
            _interval.store(0);
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "AsyncTimer::on_timer error[%s]", e.what());
        // Not fired again after a throw, on either clock.
        boost::recursive_mutex::scoped_lock lock(_mutex);
        if (generation == _generation) {
            disarm_manual();
        }
    }
}

int AsyncTimer::cancel() {
    boost::function<void()> released;
    boost::system::error_code error;
    {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        released.swap(_callback);
        _interval.store(0);
        _repeat = false;
        ++_generation;
        disarm_manual();
        _timer.cancel(error);
    }
    if (!BASE_CHECK(!error)) {
        return error.value();
    }
    return 0;
}

}  // namespace timer
}  // namespace base
