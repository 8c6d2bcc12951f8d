#include "merrowsdk/base/retry_base.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "merrowsdk/base/async_timer.h"
#include "merrowsdk/base/internal_log.h"

namespace base {
inline namespace engine {

RetryBase::~RetryBase() = default;

int RetryBase::make_timer(boost::shared_ptr<AsyncTimer>& out) {
    auto manager = messageloop::message_loop_manager();
    if (!MERROW_CHECK(manager)) return 5;
    auto ios = manager->get_worker_ios();
    if (!MERROW_CHECK(ios)) return 5;
    out = boost::make_shared<AsyncTimer>(*ios);
    if (!MERROW_CHECK(out)) return 6;
    return 0;
}

int RetryBase::try_again(int argument, const std::string& text, int http_code, int network_code) {
    if (static_cast<std::uint32_t>(_retry_count) > 1) return 1;
    if (!_retry_timer) {
        const int code = make_timer(_retry_timer);
        if (code != 0) return code;
    }
    const int delay = kRetryStepMs + kRetryStepMs * _retry_count;
    // Written before the timer is armed: its job reads them on the worker loop.
    ++_retry_count;
    _again_argument = argument;
    _again_text = text;
    _http_code = http_code;
    _network_code = network_code;
    _retry_timer->cancel();
    _retry_timer->start(delay, false, boost::bind(&RetryBase::on_timer, shared_from_this()));
    return 0;
}

void RetryBase::on_timer() {
    std::string text = _again_text;
    on_again_arrived(_again_argument, text);
}

void RetryBase::cancel_retry() {
    if (_retry_timer) {
        _retry_timer->cancel();
        _retry_timer.reset();
    }
}

int RetryBase::lazy_release() {
    cancel_retry();
    if (!_release_timer) {
        const int code = make_timer(_release_timer);
        if (code != 0) return code;
    }
    _self = shared_from_this();
    _release_timer->cancel();
    _release_timer->start(kReleaseDelayMs, false, boost::bind(&RetryBase::on_release, shared_from_this()));
    return 0;
}

void RetryBase::on_release() {
    if (_release_timer) {
        _release_timer->cancel();
        _release_timer.reset();
    }
    _self.reset();
}

}  // namespace engine
}  // namespace base
