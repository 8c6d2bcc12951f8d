#pragma once

#include <cstdint>
#include <string>

#include "base/base_processor.h"

namespace user {

// Change mask bits of the change query's answer.
enum ChangeBits : std::int32_t {
    kChangeMembership = 1,
    kChangeQuota = 2,
    kChangeSaveTicket = 32,
    // A bit of its own, so the unzip coupon is told apart from the save coupon it used to
    // overlap (48 held both bits of 32).
    kChangeUnzipTicket = 64,
};

// The membership change query: which parts of the account changed.
class ChangeQueryProcessor : public base::BaseProcessor {
public:
    ChangeQueryProcessor(long long cookie, Callback callback);

    BrowserCode get_url(std::string& url) override;
    BrowserCode process_request_complete(int http_task_id, HttpTaskResult result, int http_status, int network_code,
                                         int local_code, std::string body, int* error) override;
    bool is_need_retry(int error, int http_status) override;

    // The change mask of a success reply; throws std::runtime_error for an invalid one.
    static std::int32_t parse_reply(const std::string& body);
};

}  // namespace user
