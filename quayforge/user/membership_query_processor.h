#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

#include "base/base_processor.h"

namespace user {

// The membership query: which products the account holds, turned into the membership type,
// level and privilege cards (the result tree of the user centre's completion).
class MembershipQueryProcessor : public base::BaseProcessor {
public:
    struct ProductTimeAndUpgradFlag {
        std::int64_t end_time = 0;
        bool upgrade = false;
    };
    using VipPeriods = std::map<std::int64_t, std::int64_t>;
    using SvipPeriods = std::map<std::int64_t, ProductTimeAndUpgradFlag>;

    MembershipQueryProcessor(long long cookie, Callback callback);

    BrowserCode get_url(std::string& url) override;
    BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, std::string body, int* error) override;
    bool is_need_retry(int error, int http_status) override;
    int get_ok_error() override;
    int get_invalid_response_error() override;

    // The result tree of a success reply; throws std::runtime_error for an invalid one.
    static boost::property_tree::ptree parse_reply(const std::string& body);
    static BrowserCode get_member_info(std::int64_t now, VipPeriods& vip, const SvipPeriods& svip,
                                       std::int32_t* type);
};

}  // namespace user
