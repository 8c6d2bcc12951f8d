#pragma once

#include <string>
#include <vector>

#include "base/base_processor.h"

namespace thirdticket {

// One support ticket, signed afresh at every start and retry.
class ThirdTicketCreateProcessor : public base::BaseProcessor {
public:
    ThirdTicketCreateProcessor(long long cookie, Callback callback, std::string body);

    BrowserCode initialize();
    // Lower-case hex SHA-1 of secret key + time stamp + access key.
    static std::string generate_sign(const std::string& timestamp, const std::string& secret,
                                     const std::string& access_key);
    // Both signing keys are set; without them no ticket is sent.
    static bool keys_present();
    BrowserCode get_url(std::string& url) override;
    BrowserCode get_param(std::string& body) override;
    BrowserCode get_headers(std::vector<std::string>& headers) override;
    BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, std::string body, int* error) override;

private:
    std::string _body;
    std::string _timestamp;
};

}  // namespace thirdticket
