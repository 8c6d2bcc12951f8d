#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/shared_ptr.hpp>

#include "base/browser_code.h"
#include "base/http/http_task_callback.h"
#include "base/retry_base.h"

namespace base {

namespace http {
class HttpMemoryBlock;
}  // namespace http

// One server request: sends a POST through the HTTP engine, lets the derived class parse
// the reply, retries a failure up to two times, and tells the owner exactly once. start runs
// on the network loop, where the completions arrive; retries restart on the worker loop.
// stop may come from any thread (an owner's teardown): _state_mutex orders it against a
// completion, so a stopped request never arms a retry again.
class BaseProcessor : public RetryBase {
public:
    using Callback = boost::function<BrowserCode(long long, int, const boost::property_tree::ptree&)>;

    static constexpr int kRestartFailed = 1200000;

    BaseProcessor(long long cookie, Callback callback);
    ~BaseProcessor() override;

    BrowserCode on_again_arrived(int type, std::string& data) override;
    virtual BrowserCode start();
    virtual BrowserCode stop();
    virtual BrowserCode get_extra_data(boost::property_tree::ptree& result);
    virtual BrowserCode get_url(std::string& url) = 0;
    virtual BrowserCode get_param(std::string& body);
    virtual BrowserCode get_headers(std::vector<std::string>& headers);
    virtual BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status,
                                                 int network_code, int local_code, std::string body, int* error) = 0;
    virtual BrowserCode process_request_complete_memory(int http_task_id, HttpTaskResult result, int http_status,
                                                        int network_code, int local_code, const unsigned char* data,
                                                        unsigned long size, int* error);
    virtual bool is_need_retry(int error, int http_status);
    virtual int get_ok_error();
    virtual int get_invalid_response_error();
    virtual BrowserCode on_processor_complete(int error, boost::property_tree::ptree& result);
    virtual BrowserCode on_http_request_redirected(int http_task_id, std::string url);

    BrowserCode set_raw_response_enabled(bool enabled);
    BrowserCode on_http_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, const std::string& body);
    BrowserCode on_http_request_complete_memory(int http_task_id, HttpTaskResult result, int http_status,
                                                int network_code, int local_code,
                                                boost::shared_ptr<http::HttpMemoryBlock> block);

    long long cookie() const { return _cookie; }
    int http_task_id() const { return _http_task_id; }
    int retry_count() const { return _retry_count; }
    void set_retry_interval_for_test(int ms) { _retry_interval = ms; }

    // The retry rule as a pure function.
    static bool default_need_retry(int error, int http_status);

protected:
    Callback _callback;
    // Written under _state_mutex; atomic for the unlocked reads (start's check, the getter).
    std::atomic<std::int32_t> _http_task_id{-1};
    long long _cookie = 0;
    bool _raw_response_enabled = false;
    // Set by stop: nothing more reaches the owner, no retry restarts the request and a
    // later start sends nothing.
    bool _stopped = false;  // guarded by _state_mutex

private:
    std::mutex _state_mutex;
    // True when the reply is for the request in flight; it is then no longer in flight.
    bool take_task(int http_task_id);
    BrowserCode finish_attempt(int error, int http_status, int network_code);
};

}  // namespace base
