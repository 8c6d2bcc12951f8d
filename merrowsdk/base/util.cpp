#include "merrowsdk/base/util.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <ctime>

#include <boost/regex.hpp>

#include "base/util/cookie_separator.h"
#include "base/util/role_hosts.h"
#include "base/util/strict_decimal.h"
#include "base/util/url_encoding.h"
#include "base/timer/clock.h"
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/base/platform_api.h"
#include "merrowsdk/edition/edition.h"
#include "merrowsdk/setting/app_setting_manager.h"
#include "merrowsdk/setting/personal_setting_manager.h"
#include "merrowsdk/utility/utility.h"

namespace base {
namespace util {
inline namespace engine {
namespace {

namespace hosts = role_hosts;

const boost::regex& name_pattern(std::size_t index);

// Names never uploaded, searched anywhere in the file name (case-sensitive). The folder icon
// is exactly "Icon" and a carriage return: a looser pattern dropped user files ending "Icon".
const char* const kIgnoredNames[] = {
    "\\.crdownload$", "\\.tmre$", "\\.tmtp$", "\\.tolmeralirra\\.p\\.downloading$",
    "\\.tolmeralirra\\.downloading$", "\\.tolmeralirra\\.pt2ptdownloading$", "\\.tolmeralirra\\.uploading\\.cfg$",
    "\\.tolmeralirra\\.downloading\\.cfg$", "\\.tolmeralirra\\.pt2ptdownloading\\.cfg$", "^~\\$", "\\.tmp$",
    "\\.voskeltmp$", "\\.swp$", "\\.td$", "\\.td\\.cfg$", "\\.part$", "^desktop\\.ini$", "^voskelShareFile\\.cfg$",
    "~$", "^\\.~", "^\\.cache$", "\\.idlk$", "\\.dwg.lck$", "\\__MACOSX$", "\\.DS_Store$", "\\AIcon\\r\\z",
    "\\.localized$"};
constexpr std::size_t kIgnoredNameCount = sizeof(kIgnoredNames) / sizeof(kIgnoredNames[0]);

const boost::regex& name_pattern(std::size_t index) {
    static const std::vector<boost::regex> patterns = [] {
        std::vector<boost::regex> list;
        for (const char* text : kIgnoredNames) {
            list.emplace_back(text);
        }
        return list;
    }();
    return patterns[index];
}

const boost::regex& cache_inside() {
    static const boost::regex pattern("/\\.cache\\/");
    return pattern;
}

const boost::regex& cache_folder() {
    static const boost::regex pattern("/\\.cache$");
    return pattern;
}

std::string with_separator(std::string text, char separator) {
    if (text.empty() || text.back() != separator) {
        text.push_back(separator);
    }
    return text;
}

// Login cookies: the service's domain and the maker's internal domain.
const std::string kAccountDomain = std::string(".") + hosts::kServiceDomain;
// One host per role: web front, storage, storage data, feedback and thumbnails.
const char* const kStorageHosts[] = {hosts::kWeb, hosts::kFiles, hosts::kData, hosts::kFeedback, hosts::kThumbs};

bool begins_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The encoded digest: groups reordered, each hex digit xor a per-position mask, and the
// tenth character moved to the letters g..v as the marker.
constexpr int kGroupOrder[4] = {2, 0, 3, 1};
constexpr std::size_t kMarkerPosition = 9;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

template <typename Number>
int convert_setting(const std::string& section, const std::string& key, const std::string& text, Number& value) {
    std::string why;
    Number parsed = 0;
    if (!parse_strict_decimal(text, parsed, why)) {
        internal_log(SDK_LOG_ERROR, "get_app_setting_value_by_key [%s][%s] exception[%s]", section.c_str(),
                     key.c_str(), why.c_str());
        return 1;
    }
    value = parsed;
    return 0;
}

}  // namespace

std::int64_t get_timestamp(const std::string& http_date) {
    if (http_date.empty()) {
        return 0;
    }
    std::tm parts{};
    const char* end = strptime(http_date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
    if (end == nullptr) {
        return get_current_seconds_stamp();
    }
    return static_cast<std::int64_t>(timegm(&parts));
}

std::int64_t get_current_seconds_stamp() { return base::timer::wall_ms() / 1000; }

bool is_upload_file_need_ignored(const std::string& path) {
    if (!MERROW_CHECK(!path.empty())) {
        return false;
    }
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (std::size_t i = 0; i < kIgnoredNameCount; ++i) {
        if (boost::regex_search(name, name_pattern(i))) {
            return true;
        }
    }
    return boost::regex_search(path, cache_inside());
}

bool is_file_exist(const std::string& path) {
    try {
        return base::platform::is_local_file_exists(path);
    } catch (const std::exception& error) {
        internal_log(SDK_LOG_ERROR, "is_file_exist exception[%s][%s]", error.what(), path.c_str());
        return false;
    }
}

bool is_child_path(const std::string& parent, const std::string& path, char separator) {
    if (!MERROW_CHECK(!parent.empty() && !path.empty())) {
        return false;
    }
    const std::string lower_parent = with_separator(to_lower_utf8(parent), separator);
    const std::string lower_path = with_separator(to_lower_utf8(path), separator);
    return lower_path.size() > lower_parent.size() && lower_path.compare(0, lower_parent.size(), lower_parent) == 0;
}

bool is_child_path(const std::string& parent, const std::string& path, bool slash) {
    return is_child_path(parent, path, slash ? '/' : '\\');
}

std::string to_lower_utf8(const std::string& text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

std::string convert_full_path_to_shorten_path(const std::string& root, const std::string& full_path, bool slash) {
    if (!MERROW_CHECK(!root.empty() && !full_path.empty())) {
        return std::string();
    }
    const char separator = slash ? '/' : base::platform::get_file_system_separator();
    const std::string lower_root = with_separator(to_lower_utf8(root), separator);
    const std::string lower_full = to_lower_utf8(full_path);
    if (lower_root == lower_full || lower_root == with_separator(lower_full, separator)) {
        return "~";
    }
    // Only a path below the root has a short form; the rest keeps its given case and starts
    // with the separator, also when the root was given with one.
    if (lower_full.size() > lower_root.size() && lower_full.compare(0, lower_root.size(), lower_root) == 0) {
        return "~" + full_path.substr(lower_root.size() - 1);
    }
    return std::string();
}

std::int64_t get_file_size(const std::string& path) {
    if (!MERROW_CHECK(!path.empty())) {
        return -1;
    }
    try {
        if (!MERROW_CHECK(base::platform::is_local_file_exists(path))) {
            return -1;
        }
        return base::platform::get_file_size(path);
    } catch (const std::exception& error) {
        internal_log(SDK_LOG_ERROR, "get_file_size exception[%s][%s]", error.what(), path.c_str());
        return -1;
    }
}

int set_curl_proxy(void* curl, int curl_proxy_type, const std::string& host, int port, const std::string& user,
                   const std::string& password) {
    if (!MERROW_CHECK(curl != nullptr)) {
        return 7;
    }
    if (host.empty()) {
        // The personal edition uses no proxy at all, not even one from the environment.
        if (!merrow::edition::kEnterprise) {
            MERROW_CHECK(curl_easy_setopt(static_cast<CURL*>(curl), CURLOPT_NOPROXY, "*") == CURLE_OK);
        }
        return 0;
    }
    if (!MERROW_CHECK(port > 0)) {
        return 7;
    }
    if (!MERROW_CHECK(curl_proxy_type == CURLPROXY_HTTP || curl_proxy_type == CURLPROXY_SOCKS4 ||
                      curl_proxy_type == CURLPROXY_SOCKS5)) {
        return 7;
    }
    CURL* handle = static_cast<CURL*>(curl);
    // A reused handle may still carry the personal edition's "no proxy for any host".
    if (!merrow::edition::kEnterprise) {
        MERROW_CHECK(curl_easy_setopt(handle, CURLOPT_NOPROXY, nullptr) == CURLE_OK);
    }
    MERROW_CHECK(curl_easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(curl_proxy_type)) == CURLE_OK);
    char proxy[1024];
    std::snprintf(proxy, sizeof(proxy), "%s:%d", host.c_str(), port);
    MERROW_CHECK(curl_easy_setopt(handle, CURLOPT_PROXY, proxy) == CURLE_OK);
    if (user.empty()) {
        return 0;
    }
    MERROW_CHECK(curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, user.c_str()) == CURLE_OK);
    if (!password.empty()) {
        MERROW_CHECK(curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, password.c_str()) == CURLE_OK);
    }
    return 0;
}

namespace {

// Test-environment cookie domains come only from a setting, empty in the shipped defaults: a
// login cookie never goes to the maker's test hosts by default.
std::vector<std::string> test_environment_domains(const char* key) {
    std::string list;
    get_app_setting_value_by_key("application", key, list, false);
    std::vector<std::string> domains;
    std::size_t at = 0;
    while (at < list.size() && domains.size() < 16) {
        std::size_t end = list.find('|', at);
        if (end == std::string::npos) end = list.size();
        if (end > at) domains.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return domains;
}

std::string with_domains(const std::string& cookie, const std::vector<std::string>& domains) {
    std::string piece;
    for (const std::string& domain : domains) {
        if (!piece.empty()) {
            piece += base::http::HTTPENGINE_COOKIE_SEPERATOR;
        }
        piece += cookie + ";domain=" + domain;
    }
    return piece;
}

}  // namespace

int cookie_add_domain(const std::vector<std::string>& cookies, std::string& out) {
    const std::string& separator = base::http::HTTPENGINE_COOKIE_SEPERATOR;
    for (const std::string& cookie : cookies) {
        std::string piece = cookie;
        if (cookie.find("domain=") == std::string::npos) {
            if (begins_with(cookie, "TMUSS") || begins_with(cookie, "dvtpl")) {
                std::vector<std::string> domains{kAccountDomain};
                for (const std::string& domain : test_environment_domains("test_env_account_cookie_domains")) {
                    domains.push_back(domain);
                }
                piece = with_domains(cookie, domains);
            } else if (begins_with(cookie, "STOKEN")) {
                std::vector<std::string> domains(std::begin(kStorageHosts), std::end(kStorageHosts));
                for (const std::string& domain : test_environment_domains("test_env_storage_cookie_hosts")) {
                    domains.push_back(domain);
                }
                piece = with_domains(cookie, domains);
            }
        }
        if (out.empty()) {
            out = piece;
        } else {
            out += separator;
            out += piece;
        }
    }
    return 0;
}

int get_app_setting_value_by_key(const std::string& section, const std::string& key, std::string& value,
                                 bool url_decode) {
    const auto manager = utility::get_app_setting_manager();
    if (!manager) {
        return 1;
    }
    std::string text;
    const int code = manager->get_string(section, key, text);
    if (code != 0) {
        return code;
    }
    value = (url_decode || section == "url") ? base::util::url_decode(text) : text;
    return 0;
}

int get_app_setting_value_by_key(const std::string& section, const std::string& key, std::int32_t& value) {
    const auto manager = utility::get_app_setting_manager();
    if (!manager) {
        return 1;
    }
    std::string text;
    const int code = manager->get_string(section, key, text);
    return code != 0 ? code : convert_setting(section, key, text, value);
}

int get_app_setting_value_by_key(const std::string& section, const std::string& key, std::int64_t& value) {
    const auto manager = utility::get_app_setting_manager();
    if (!manager) {
        return 1;
    }
    std::string text;
    const int code = manager->get_string(section, key, text);
    return code != 0 ? code : convert_setting(section, key, text, value);
}

int get_app_setting_value_by_key(const std::string& section, const std::string& key, bool& value) {
    std::int32_t number = 0;
    const int code = get_app_setting_value_by_key(section, key, number);
    if (code == 0) {
        value = number != 0;
    }
    return code;
}

int get_personal_setting_value_by_key(const std::string& section, const std::string& key, std::int32_t& value) {
    const auto manager = utility::get_personal_setting_manager();
    if (!manager) {
        return 1;
    }
    std::string text;
    const int code = manager->get_string(section, key, text);
    if (code != 0) {
        return code;
    }
    if (text.empty()) {
        value = 0;
        return 0;
    }
    std::string why;
    std::int32_t parsed = 0;
    if (!parse_strict_decimal(text, parsed, why)) {
        internal_log(SDK_LOG_ERROR, "get_personal_setting_value_by_key [%s][%s] exception[%s]", section.c_str(),
                     key.c_str(), why.c_str());
        return 1;
    }
    value = parsed;
    return 0;
}

int get_personal_setting_value_by_key(const std::string& section, const std::string& key, bool& value) {
    const auto manager = utility::get_personal_setting_manager();
    if (!manager) {
        return 1;
    }
    std::string text;
    const int code = manager->get_string(section, key, text);
    if (code != 0) {
        return code;
    }
    const std::string lower = to_lower_utf8(text);
    if (lower.empty() || lower == "false") {
        value = false;
        return 0;
    }
    if (lower == "true") {
        value = true;
        return 0;
    }
    std::string why;
    std::int32_t parsed = 0;
    if (!parse_strict_decimal(text, parsed, why)) {
        internal_log(SDK_LOG_ERROR, "get_personal_setting_value_by_key [%s][%s] exception[%s]", section.c_str(),
                     key.c_str(), why.c_str());
        return 1;
    }
    value = parsed != 0;
    return 0;
}

int set_personal_setting_value_by_key(const std::string& section, const std::string& key, int value) {
    const auto manager = utility::get_personal_setting_manager();
    if (!manager) {
        return 1;
    }
    return manager->set_string(section, key, std::to_string(value));
}

std::string encode_md5(const std::string& md5) {
    if (!MERROW_CHECK(md5.size() == 32)) {
        return md5;
    }
    const std::string lower = to_lower_utf8(md5);
    if (lower[kMarkerPosition] >= 'g' && lower[kMarkerPosition] <= 'v') {
        return lower;
    }
    for (const char c : lower) {
        if (hex_value(c) < 0) {
            return lower;
        }
    }
    static const char kHex[] = "0123456789abcdef";
    std::string encoded(32, '0');
    for (std::size_t i = 0; i < 32; ++i) {
        const char source = lower[kGroupOrder[i / 8] * 8 + i % 8];
        const int value = hex_value(source) ^ static_cast<int>((i * 7 + 3) & 0xF);
        encoded[i] = i == kMarkerPosition ? static_cast<char>('g' + value) : kHex[value];
    }
    return encoded;
}

int cast_string_value(const std::string& text, std::int32_t& value) {
    std::string why;
    if (!parse_strict_decimal(std::string(text.c_str()), value, why)) {
        internal_log(SDK_LOG_ERROR, "cast_string_value lexical_cast %s", why.c_str());
        return 1;
    }
    return 0;
}

int cast_string_value(const std::string& text, std::int64_t& value) {
    std::string why;
    if (!parse_strict_decimal(std::string(text.c_str()), value, why)) {
        internal_log(SDK_LOG_ERROR, "cast_string_value lexical_cast %s", why.c_str());
        return 1;
    }
    return 0;
}

bool is_residual_cache(const std::string& path) {
    return boost::regex_search(path, cache_inside()) || boost::regex_search(path, cache_folder());
}

std::string regex_escape(const std::string& text) {
    static const std::string kSpecial = ".^$*+?()[]{}\\|";
    std::string escaped;
    escaped.reserve(text.size() * 2);
    for (const char c : text) {
        if (kSpecial.find(c) != std::string::npos) {
            escaped.push_back('\\');
        }
        escaped.push_back(c);
    }
    return escaped;
}

}  // namespace engine
}  // namespace util
}  // namespace base
