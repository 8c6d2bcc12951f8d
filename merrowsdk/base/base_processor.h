#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

#include "base/http/http_task_callback.h"
#include "merrowsdk/base/retry_base.h"

namespace base {
inline namespace engine {

// One server request of the engine: a POST through the engine's HTTP engine, the reply
// parsed by the derived class, a retryable failure tried again after 3 s and 6 s, and the
// owner told exactly once. start runs on the owner's loop (a retry's on the worker loop),
// completions on the network loop; _state_mutex orders stop against a completion.
class BaseProcessor : public RetryBase {
public:
    using Callback = boost::function<int(std::int64_t, int, const boost::property_tree::ptree&)>;
    static constexpr int kRestartFailed = 1200000;

    BaseProcessor(std::int64_t cookie, Callback callback);
    ~BaseProcessor() override;

    int on_again_arrived(int argument, std::string& text) override;
    virtual int stop();
    virtual int get_extra_data(boost::property_tree::ptree& data);
    virtual int get_url(std::string& url) = 0;
    virtual int get_param(std::string& body);
    virtual int get_headers(std::vector<std::string>& headers);
    virtual int process_request_complete(int http_task_id, HttpTaskResult result, int http_code, int network_code,
                                         int local_code, std::string body, int& error) = 0;
    virtual bool is_need_retry(int error, int http_code);
    virtual int get_ok_error();
    virtual int get_invalid_response_error();
    virtual int on_processor_complete(int error, boost::property_tree::ptree& data);

    int start();
    int on_http_request_complete(int http_task_id, HttpTaskResult result, int http_code, int network_code,
                                 int local_code, const std::string& body);

    // The retry rule as a table-testable function.
    static bool default_need_retry(int error, int http_code);
    std::int64_t cookie() const { return _cookie; }
    std::int32_t http_task_id() const { return _http_task_id; }

protected:
    Callback _callback;
    std::int32_t _http_task_id = -1;
    std::int64_t _cookie = 0;

private:
    std::recursive_mutex _state_mutex;
    bool _stopped = false;
};

}  // namespace engine
}  // namespace base
