#include "quayforge/thirdticket/third_ticket_create_processor.h"

#include <openssl/evp.h>

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/util/setting_accessors.h"
#include "quayforge/user/account_json.h"
#include "quayforge/user/reply_frame.h"
#include "quayforge/weburl/web_url_manager.h"

namespace thirdticket {
namespace {

constexpr const char* kName = "ThirdTicketCreateProcessor";

void read_keys(std::string& secret, std::string& access_key) {
    (void)base::util::get_app_setting_value_by_key("application", "thirdticket_secret_key", secret);
    (void)base::util::get_app_setting_value_by_key("application", "thirdticket_ak", access_key);
}

}  // namespace

ThirdTicketCreateProcessor::ThirdTicketCreateProcessor(long long cookie, Callback callback, std::string body)
    : BaseProcessor(cookie, std::move(callback)), _body(std::move(body)) {}

BrowserCode ThirdTicketCreateProcessor::initialize() { return 0; }

std::string ThirdTicketCreateProcessor::generate_sign(const std::string& timestamp, const std::string& secret,
                                                      const std::string& access_key) {
    const std::string text = secret + timestamp + access_key;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1) return std::string();
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

bool ThirdTicketCreateProcessor::keys_present() {
    std::string secret, access_key;
    read_keys(secret, access_key);
    return !secret.empty() && !access_key.empty();
}

// The keys are read at every signing and never logged.
BrowserCode ThirdTicketCreateProcessor::get_url(std::string& url) {
    std::string secret, access_key;
    read_keys(secret, access_key);
    if (!BASE_CHECK(!secret.empty() && !access_key.empty())) return 1;
    _timestamp = std::to_string(user::wall_seconds());
    const std::string sign = generate_sign(_timestamp, secret, access_key);
    auto table = weburl::get_weburlmanager();
    if (!BASE_CHECK(table)) return 1;
    (void)table->get_third_ticket_create_url(url, _timestamp, sign, _retry_count, _http_code, _network_code);
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "ThirdTicketCreateProcessor::get_url timestamp=%s", _timestamp.c_str());
    if (!BASE_CHECK(!url.empty())) return 1;
    return 0;
}

BrowserCode ThirdTicketCreateProcessor::get_param(std::string& body) {
    body = _body;
    return 0;
}

BrowserCode ThirdTicketCreateProcessor::get_headers(std::vector<std::string>& headers) {
    headers.push_back("Content-Type: application/json");
    return 0;
}

BrowserCode ThirdTicketCreateProcessor::process_request_complete(int, HttpTaskResult result, int http_status,
                                                                 int network_code, int local_code, std::string body,
                                                                 int* error) {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "ThirdTicketCreateProcessor::process_request_complete [%d][%d][%zu bytes]",
                 http_status, network_code, body.size());
    if (!BASE_CHECK(error != nullptr)) return 7;
    *error = 99999;
    if (result == HTTP_TASK_RESULT_FAILED) {
        *error = user::error_reply_code(kName, body, "error_code", 99998);
    } else if (result == HTTP_TASK_RESULT_SUCCESS) {
        boost::property_tree::ptree reply;
        std::string why;
        if (user::read_json(body, reply, why)) {
            std::int32_t code = 99999;
            if (reply.get_child_optional("errno") && !user::read_int32(reply, "errno", code)) code = 99998;
            *error = 0;
            on_processor_complete(code, reply);
            return 0;
        }
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "ThirdTicketCreateProcessor::process_request_complete invalid response format");
        *error = 99998;
    }
    internal_log(LOG_ERROR, BASE_LOG_TAGS,
                 "ThirdTicketCreateProcessor::process_request_completeerror=%d, http_task_result=%d, http_code=%d, "
                 "network_code=%d, local_code=%d, cookie=%lld",
                 *error, result, http_status, network_code, local_code, _cookie);
    return 0;
}

}  // namespace thirdticket
