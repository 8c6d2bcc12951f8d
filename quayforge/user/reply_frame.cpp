#include "quayforge/user/reply_frame.h"

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "quayforge/user/account_json.h"

namespace user {

void log_reply(const char* prefix, const std::string& body) {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "%s::process_request_complete ret = [%zu bytes]", prefix, body.size());
}

void log_parse_exception(const char* prefix, const std::string& body, const std::string& why) {
    internal_log(LOG_ERROR, BASE_LOG_TAGS, "%s::process_request_complete parse response exception[%zu bytes][%s]",
                 prefix, body.size(), why.c_str());
}

void log_fail(const char* prefix, int error, int result, int http_code, int network_code, int local_code,
              long long cookie) {
    internal_log(LOG_ERROR, BASE_LOG_TAGS,
                 "%s::process_request_complete fail error=%d, http_task_result=%d, http_code=%d, network_code=%d, "
                 "local_code=%d, cookie=%lld",
                 prefix, error, result, http_code, network_code, local_code, cookie);
}

int error_reply_code(const char* prefix, const std::string& body, const char* key, int invalid) {
    boost::property_tree::ptree tree;
    std::string why;
    std::int32_t code = 0;
    if (read_json(body, tree, why) && read_int32(tree, key, code)) return code;
    if (why.empty()) why = std::string("no integer ") + key;
    log_parse_exception(prefix, body, why);
    return invalid;
}

}  // namespace user
