#pragma once

// Reading service replies with bounds, and the small outputs every file-list request shares:
// statistics lines, the reply's date header and the log switch for server paths.
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>
#include <rapidjson/fwd.h>

namespace filelist {
namespace reply {

// Documents read with RapidJSON nest no deeper than this (and are no larger than the base
// reader's size bound).
constexpr int kMaxDepth = 256;

// The reply as a property tree through the base's bounded reader (every value its text,
// array children under ""). False, with the reason, for malformed, too large or too deep text.
bool read_tree(const char* data, std::size_t size, boost::property_tree::ptree& out, std::string& error);
bool read_tree(const std::string& text, boost::property_tree::ptree& out, std::string& error);

// The reply and its error number under `key` ("errno" or "error_code"). False, with the
// reason, when the body cannot be read, the number is no 32-bit integer, or it is `required`
// and absent; `found` says whether it was there.
bool read_numbered_reply(const std::string& body, const char* key, bool required, boost::property_tree::ptree& reply,
                         bool& found, std::int32_t& number, std::string& why);

// The reply as a RapidJSON document, under the same bounds; false when it cannot be read.
bool read_document(const char* data, std::size_t size, rapidjson::Document& out);

// One statistics line to the telemetry agent ("user_statistic::opstat", class 32).
void send_statistic(const std::string& line);

// The reply's "date" header, read while the request's completion runs; empty when the
// engine or the header is missing.
std::string response_date(int http_task_id);

// Server paths appear in log lines only with the debug setting "log_file_paths" of
// "application"; otherwise a placeholder with the length stands in.
std::string path_for_log(const std::string& path);

}  // namespace reply
}  // namespace filelist
