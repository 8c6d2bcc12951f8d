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

BrowserCode complete_reply(const ReplyFrame& frame, HttpTaskResult result, int http_status, int network_code,
                           int local_code, long long cookie, const std::string& body, int* error,
                           const std::function<bool()>& on_success) {
    if (!BASE_CHECK(error != nullptr)) return 7;
    *error = 99999;
    if (result == HTTP_TASK_RESULT_CANCELLED) {
        *error = 1000000;
    } else if (result == HTTP_TASK_RESULT_FAILED) {
        *error = error_reply_code(frame.name, body, frame.error_key, frame.invalid);
    } else if (result == HTTP_TASK_RESULT_SUCCESS) {
        log_reply(frame.name, body);
        if (on_success()) return 0;
    }
    log_fail(frame.name, *error, result, http_status, network_code, local_code, cookie);
    return 0;
}

bool deliver_parsed(const char* name, const std::string& body, int invalid, int* error,
                    const std::function<boost::property_tree::ptree()>& parse,
                    const std::function<void(boost::property_tree::ptree&)>& deliver) {
    boost::property_tree::ptree tree;
    try {
        tree = parse();
    } catch (const std::exception& e) {
        *error = invalid;
        log_parse_exception(name, body, e.what());
        return false;
    }
    *error = 0;
    deliver(tree);
    return true;
}

bool deliver_errno_reply(const char* name, const std::string& body, int* error,
                         const std::function<void(boost::property_tree::ptree&)>& deliver) {
    boost::property_tree::ptree reply;
    std::string why;
    if (!read_json(body, reply, why)) {
        *error = 99998;
        log_parse_exception(name, body, why);
        return false;
    }
    if (!reply.get_child_optional("errno")) return false;
    if (!read_int32(reply, "errno", *error)) {
        *error = 99998;
        log_parse_exception(name, body, "no integer errno");
        return false;
    }
    if (*error != 0) {
        BASE_CHECK(false);
        return true;
    }
    deliver(reply);
    return true;
}

}  // namespace user
