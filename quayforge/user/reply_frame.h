#pragma once

#include <string>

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

}  // namespace user
