#include "base/retry_base.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/timer/async_timer.h"

namespace base {

RetryBase::~RetryBase() = default;

BrowserCode RetryBase::make_timer(boost::shared_ptr<timer::AsyncTimer>& out) {
    auto manager = messageloop::message_loop_manager();
    if (!manager) {
        return 1;
    }
    auto ios = manager->get_worker_ios();
    if (!ios) {
        return 1;
    }
    out = boost::make_shared<timer::AsyncTimer>(*ios);
    if (!BASE_CHECK(out)) {
        return 6;
    }
    return 0;
}

BrowserCode RetryBase::try_again(int type, const std::string& data, int http_status, int network_code) {
    std::lock_guard<std::mutex> lock(_retry_mutex);
    if (static_cast<std::uint32_t>(_retry_count) >= static_cast<std::uint32_t>(kMaxRetries)) {
        return 1;
    }
    boost::shared_ptr<timer::AsyncTimer> timer = _retry_timer.lock();
    if (!timer) {
        const BrowserCode code = make_timer(timer);
        if (code != 0) {
            return code;
        }
        _retry_timer = timer;
    }
    const int delay = (_retry_count + 1) * _retry_interval;
    timer->cancel();
    // Written before the timer is armed: its job reads them on the timer's loop.
    ++_retry_count;
    _again_type = type;
    _again_data = data;
    _http_code = http_status;
    _network_code = network_code;
    timer->start(delay, false, boost::bind(&RetryBase::on_timer, shared_from_this()));
    return 0;
}

void RetryBase::on_timer() {
    std::string data;
    int type = 0;
    {
        std::lock_guard<std::mutex> lock(_retry_mutex);
        data = _again_data;
        type = _again_type;
    }
    on_again_arrived(type, data);
}

void RetryBase::cancel_retry() {
    boost::shared_ptr<timer::AsyncTimer> timer;
    {
        std::lock_guard<std::mutex> lock(_retry_mutex);
        timer = _retry_timer.lock();
        _retry_timer.reset();
    }
    if (timer) {
        timer->cancel();  // outside the lock: the timer's callback may be what releases us
    }
}

bool RetryBase::retry_pending() const {
    std::lock_guard<std::mutex> lock(_retry_mutex);
    const boost::shared_ptr<timer::AsyncTimer> timer = _retry_timer.lock();
    return timer && timer->is_running();
}

BrowserCode RetryBase::lazy_release() {
    cancel_retry();
    boost::shared_ptr<timer::AsyncTimer> previous;
    {
        std::lock_guard<std::mutex> lock(_retry_mutex);
        boost::shared_ptr<timer::AsyncTimer> timer;
        const BrowserCode code = make_timer(timer);
        if (code != 0) {
            return code;
        }
        previous = _release_timer.lock();
        // The armed timer alone keeps this object for the delay.
        _release_timer = timer;
        timer->start(kReleaseDelayMs, false, boost::bind(&RetryBase::on_release, shared_from_this()));
    }
    if (previous) {
        previous->cancel();  // outside the lock, as in cancel_retry
    }
    return 0;
}

void RetryBase::on_release() {
    std::lock_guard<std::mutex> lock(_retry_mutex);
    _release_timer.reset();
}

}  // namespace base
