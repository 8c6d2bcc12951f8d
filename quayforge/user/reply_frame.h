#pragma once

#include <functional>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "base/base_processor.h"

// The log lines and the error-reply reading every account processor shares. Reply bodies are
// logged by their byte count only: they carry account data.
namespace user {

void log_reply(const char* prefix, const std::string& body);
void log_parse_exception(const char* prefix, const std::string& body, const std::string& why);
void log_fail(const char* prefix, int error, int result, int http_code, int network_code, int local_code,
              long long cookie);
// The error of a reply with a failure status: the body's integer `key`, else `invalid` with
// the parse-exception line.
int error_reply_code(const char* prefix, const std::string& body, const char* key, int invalid);

// The completion every account processor shares: cancelled → 1000000, a failure status → the
// body's integer `error_key` (else `invalid`), a success → `on_success`, which answers true once
// it handed the reply on (or ended quietly) and false, with *error set and its reason logged, to
// have the failure line written.
struct ReplyFrame {
    const char* name;
    const char* error_key;
    int invalid;
};
BrowserCode complete_reply(const ReplyFrame& frame, HttpTaskResult result, int http_status, int network_code,
                           int local_code, long long cookie, const std::string& body, int* error,
                           const std::function<bool()>& on_success);

// A success whose reply `parse` turns into the tree handed on; a throw is `invalid`.
bool deliver_parsed(const char* name, const std::string& body, int invalid, int* error,
                    const std::function<boost::property_tree::ptree()>& parse,
                    const std::function<void(boost::property_tree::ptree&)>& deliver);

// A success carrying "errno": 0 hands the reply to `deliver`; another code ends quietly with it;
// no reply, no integer errno → 99998; no errno at all leaves *error as it was.
bool deliver_errno_reply(const char* name, const std::string& body, int* error,
                         const std::function<void(boost::property_tree::ptree&)>& deliver);

}  // namespace user
