#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/util/base64.h"
#include "base/util/random_values.h"

// The engine's own forms of the base utility functions (those that behave differently from
// the kernel's). base64_decode and generate_rand_key are the base library's.
namespace base {
namespace util {
inline namespace engine {

std::int64_t get_timestamp(const std::string& http_date);
std::int64_t get_current_seconds_stamp();
bool is_upload_file_need_ignored(const std::string& path);
bool is_file_exist(const std::string& path);
bool is_child_path(const std::string& parent, const std::string& path, char separator);
bool is_child_path(const std::string& parent, const std::string& path, bool slash);
// ASCII letters only; every other byte as it is.
std::string to_lower_utf8(const std::string& text);
// "~" for the root, "~/rest" below it, the empty text for a path outside it.
std::string convert_full_path_to_shorten_path(const std::string& root, const std::string& full_path, bool slash);
std::int64_t get_file_size(const std::string& path);
int set_curl_proxy(void* curl, int curl_proxy_type, const std::string& host, int port, const std::string& user,
                   const std::string& password);
int cookie_add_domain(const std::vector<std::string>& cookies, std::string& out);
int get_app_setting_value_by_key(const std::string& section, const std::string& key, std::string& value,
                                 bool url_decode);
int get_app_setting_value_by_key(const std::string& section, const std::string& key, bool& value);
int get_app_setting_value_by_key(const std::string& section, const std::string& key, std::int32_t& value);
int get_app_setting_value_by_key(const std::string& section, const std::string& key, std::int64_t& value);
int get_personal_setting_value_by_key(const std::string& section, const std::string& key, bool& value);
int get_personal_setting_value_by_key(const std::string& section, const std::string& key, std::int32_t& value);
int set_personal_setting_value_by_key(const std::string& section, const std::string& key, int value);
// The form in which the service lists file digests (marker letter in the tenth character).
std::string encode_md5(const std::string& md5);
int cast_string_value(const std::string& text, std::int32_t& value);
int cast_string_value(const std::string& text, std::int64_t& value);
bool is_residual_cache(const std::string& path);
std::string regex_escape(const std::string& text);

}  // namespace engine
}  // namespace util
}  // namespace base
