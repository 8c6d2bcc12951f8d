#pragma once

#include <string>

#include "base/base_processor.h"

namespace base {
namespace setting {

// One request of the configuration refresh: a version check ("cfgcheck") or the data of
// one configuration type ("cfgtext"). The reply's "cfg" object reaches the owner as
// "ret_data" with "cfg_check" telling which of the two it answers.
class AppCfgInvokeProcessor : public BaseProcessor {
public:
    static constexpr int kInvalidResponse = 99998;
    static constexpr int kNoResponse = 99999;
    static constexpr int kTransferCancelled = 1000000;

    AppCfgInvokeProcessor(long long cookie, Callback callback);
    ~AppCfgInvokeProcessor() override;

    void init(bool check, const std::string& body);

    BrowserCode get_url(std::string& url) override;
    BrowserCode get_param(std::string& body) override;
    BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, std::string body, int* error) override;
    bool is_need_retry(int error, int http_status) override;
    int get_ok_error() override { return 0; }
    int get_invalid_response_error() override { return kInvalidResponse; }

    // Retry delay step of the request base; the tests shorten it.
    void set_retry_interval_ms(int ms) { _retry_interval = ms; }

private:
    bool _check = true;
    std::string _body;
};

}  // namespace setting
}  // namespace base
