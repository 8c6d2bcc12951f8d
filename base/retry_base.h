#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "base/browser_code.h"

namespace base {
namespace timer {
class AsyncTimer;
}  // namespace timer

// A retry timer and a delayed self-release for one server request. Timers fire on the
// worker loop; owned by a shared pointer. An armed timer holds this object and this object
// points to its timers weakly, so a wait that never runs because its loop went away frees
// both instead of a cycle. One mutex guards the timers and the retry's data: a request may
// be stopped from another thread than the one its reply arrives on.
class RetryBase : private boost::noncopyable, public boost::enable_shared_from_this<RetryBase> {
public:
    static constexpr std::int32_t kMaxRetries = 2;
    static constexpr int kReleaseDelayMs = 1000;

    RetryBase() = default;
    virtual ~RetryBase();
    virtual BrowserCode on_again_arrived(int type, std::string& data) = 0;

    // 0 when a retry is scheduled, 1 when the retries are used up or no worker loop, 6 when
    // no timer could be made.
    BrowserCode try_again(int type, const std::string& data, int http_status, int network_code);
    BrowserCode lazy_release();
    void on_timer();
    void on_release();
    // Drops a retry that is waiting; the processor then stays idle.
    void cancel_retry();
    bool retry_pending() const;

protected:
    std::int32_t _retry_count = 0;
    std::int32_t _http_code = 200;
    std::int32_t _network_code = 0;
    std::int32_t _retry_interval = 3000;
    boost::weak_ptr<timer::AsyncTimer> _retry_timer;
    std::int32_t _again_type = 0;
    std::string _again_data;
    boost::weak_ptr<timer::AsyncTimer> _release_timer;

private:
    BrowserCode make_timer(boost::shared_ptr<timer::AsyncTimer>& out);

    mutable std::mutex _retry_mutex;
};

}  // namespace base
