#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

namespace base {
inline namespace engine {

class AsyncTimer;

// A retry timer and a delayed self-release for one engine request. Both timers fire on the
// worker loop; owned by a shared pointer (a running timer holds one).
class RetryBase : private boost::noncopyable, public boost::enable_shared_from_this<RetryBase> {
public:
    static constexpr std::int32_t kMaxRetries = 2;
    static constexpr int kRetryStepMs = 3000;
    static constexpr int kReleaseDelayMs = 1000;

    RetryBase() = default;
    virtual ~RetryBase();
    virtual int on_again_arrived(int argument, std::string& text) = 0;

    // 0 scheduled, 1 retries used up, 5 no worker loop, 6 no timer.
    int try_again(int argument, const std::string& text, int http_code, int network_code);
    int lazy_release();
    void on_timer();
    void on_release();
    // Drops a waiting retry: a stopped request must not start again.
    void cancel_retry();
    std::int32_t retry_count() const { return _retry_count; }

protected:
    // Atomic: counted on the reply's loop, read from any thread.
    std::atomic<std::int32_t> _retry_count{0};
    std::int32_t _http_code = 200;
    std::int32_t _network_code = 0;
    boost::shared_ptr<AsyncTimer> _retry_timer;
    std::int32_t _again_argument = 0;
    std::string _again_text;
    boost::shared_ptr<AsyncTimer> _release_timer;
    boost::shared_ptr<RetryBase> _self;

private:
    int make_timer(boost::shared_ptr<AsyncTimer>& out);
};

}  // namespace engine
}  // namespace base
