#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/browser_code.h"

namespace base {
namespace util {

enum LocalFileOperation { kLocalFileCopy = 0, kLocalFileMove = 1 };

bool is_tolmera_domain_url(const std::string& url);

// Cookie list of the host (JSON with an array "cookies") to the engine's cookie text.
BrowserCode get_http_header_cookies(const std::string& json, std::string& cookies);
int cookie_add_domain(const std::vector<std::string>& cookies, std::string& out);

BrowserCode delete_lirrabowser_database(const std::string& name);
BrowserCode operate_lirrabowser_database(const std::string& source, const std::string& target,
                                         LocalFileOperation operation);

std::string get_report_crash_url();
std::string get_report_plugin_crash_url();
std::string get_report_dsn_url();
std::string get_mas_sign_key();
std::string get_report_crash_local_dir();

std::string to_lower_hex_string(const unsigned char* bytes, size_t length);
int64_t get_min(int64_t first, int64_t second);
std::vector<std::string> split_string_with_empty(const std::string& text, char separator);

bool is_belongs_to_safebox(const std::string& server_path);
std::string guess_local_ip();

// Escapes a keyword for a LIKE pattern written into SQL text between single quotes, with
// "/" as the escape character.
void sqlite_escape(std::string& text);

// The same for a pattern passed as a bound parameter: only "/", "%" and "_" are escaped, so
// the pattern must be used as `LIKE ? ESCAPE '/'` (see kSqliteLikeEscapeClause).
std::string sqlite_like_escape(const std::string& keyword);
// "%" + escaped keyword + "%": matches the keyword literally anywhere in the column.
std::string sqlite_like_contains(const std::string& keyword);
extern const char* const kSqliteLikeEscapeClause;

}  // namespace util
}  // namespace base
