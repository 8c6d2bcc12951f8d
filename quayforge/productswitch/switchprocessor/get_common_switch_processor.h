#pragma once

#include <cstdint>
#include <string>

#include "base/base_processor.h"

namespace productswitch {

// Reads the bits of one product common switch.
class GetCommonSwitchProcessor : public base::BaseProcessor {
public:
    GetCommonSwitchProcessor(long long cookie, Callback callback);

    BrowserCode init(std::int32_t type);
    BrowserCode get_extra_data(boost::property_tree::ptree& result) override;
    BrowserCode get_url(std::string& url) override;
    BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, std::string body, int* error) override;

private:
    std::int32_t _type = 0;
};

}  // namespace productswitch
