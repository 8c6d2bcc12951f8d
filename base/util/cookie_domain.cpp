#include "base/util/cookie_domain.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/kernel_services.h"
#include "base/platform/platform_paths.h"
#include "base/util/cookie_separator.h"
#include "base/util/role_hosts.h"
#include "base/util/setting_accessors.h"
#include "base/util/url_parser.h"
#include "base/util/ptree_json.h"

namespace base {
namespace util {

namespace {

namespace hosts = role_hosts;

const std::string kDomainSuffix = std::string(".") + hosts::kServiceDomain;

// Login cookies go to the service's domain and to the maker's internal domain.
const std::string kAccountHosts[] = {kDomainSuffix, std::string(".") + hosts::kLabDomain};

// One host per role: web, storage, feedback and storage data, then the internal sandbox and
// storage hosts.
const char* const kStorageHosts[] = {hosts::kWeb,  hosts::kFiles,      hosts::kFeedback,
                                     hosts::kData, hosts::kLabSandbox, hosts::kLabFiles};

// The crash collector's project keys are build settings.
const char kClientCrashKey[] = CUMBREL_CLIENT_CRASH_KEY;
const char kPluginCrashKey[] = CUMBREL_PLUGIN_CRASH_KEY;
const char kSafeBoxRoot[] = "/_zdx_.safebox";

bool begins_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Login cookies travel only over HTTPS: the engine hands each line to libcurl as Set-Cookie.
std::string with_domain(const std::string& cookie, const std::string& host) { return cookie + ";domain=" + host + ";secure"; }

std::string url_setting_or(const char* key, const std::string& fallback) {
    std::string value;
    get_app_setting_value_by_key("url", key, value, true);
    return value.empty() ? fallback : value;
}

}  // namespace

bool is_tolmera_domain_url(const std::string& url) {
    UrlParser parser;
    parser.parse(url);
    const std::string& host = parser.host;
    const size_t suffix_length = kDomainSuffix.size();
    if (host.size() < suffix_length) return false;
    for (size_t i = 0; i < suffix_length; ++i) {
        char c = host[host.size() - suffix_length + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kDomainSuffix[i]) return false;
    }
    return true;
}

BrowserCode get_http_header_cookies(const std::string& json, std::string& cookies) {
    if (json.empty()) return 0;
    try {
        boost::property_tree::ptree root;
        if (!read_json_bounded(json, root)) throw std::invalid_argument("cookie json");
        const auto list = root.get_child_optional("cookies");
        if (!BASE_CHECK(list)) return 7;
        std::vector<std::string> values;
        for (const auto& child : *list) values.push_back(child.second.get_value<std::string>());
        cookies.clear();
        cookie_add_domain(values, cookies);
        return 0;
    } catch (const std::exception&) {
        // The cookies are secrets: only their length reaches the log.
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_http_header_cookies param invalid (%zu)", json.size());
        return 7;
    }
}

int cookie_add_domain(const std::vector<std::string>& cookies, std::string& out) {
    const std::string& separator = base::http::HTTPENGINE_COOKIE_SEPERATOR;
    for (const std::string& cookie : cookies) {
        std::string piece = cookie;
        if (!cookie.empty() && cookie.find("domain=") == std::string::npos) {
            if (begins_with(cookie, "TMUSS")) {
                piece = with_domain(cookie, kAccountHosts[0]) + separator + with_domain(cookie, kAccountHosts[1]);
            } else if (begins_with(cookie, "STOKEN") || begins_with(cookie, "sandbox_scene_uid")) {
                piece.clear();
                for (const char* host : kStorageHosts) {
                    if (!piece.empty()) piece += separator;
                    piece += with_domain(cookie, host);
                }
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

BrowserCode delete_lirrabowser_database(const std::string& name) {
    if (!BASE_CHECK(!name.empty())) return 7;
    std::string folder;
    platform::get_lirrabrowser_user_dir(folder);
    if (!BASE_CHECK(!folder.empty())) return 1;
    const std::string path = folder + "\\" + name;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) std::filesystem::remove(path, ec);
    if (ec) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "delete_lirrabowser_database [%s] exception[%s]", path.c_str(),
                     ec.message().c_str());
    }
    return 0;
}

BrowserCode operate_lirrabowser_database(const std::string& source, const std::string& target,
                                         LocalFileOperation operation) {
    if (!BASE_CHECK(!source.empty() && !target.empty())) return 7;
    std::string cache;
    if (auto table = kernel::get_url_table()) table->get_personal_cache_dir(cache);
    std::string folder;
    platform::get_lirrabrowser_user_dir(folder);
    if (!BASE_CHECK(!cache.empty() && !folder.empty())) return 1;
    const std::string from = folder + "\\" + source;
    const std::string to = cache + target;
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(cache, ec)) fs::create_directories(cache, ec);
    if (!ec && !fs::exists(from, ec)) return 0;
    if (!ec && !BASE_CHECK(!fs::exists(to, ec))) return 1;
    if (!ec) {
        if (operation == kLocalFileCopy) {
            fs::copy(from, to, ec);
        } else if (operation == kLocalFileMove) {
            fs::rename(from, to, ec);
        }
    }
    if (ec) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "operate_lirrabowser_database [%s][%s] exception[%s]", from.c_str(),
                     to.c_str(), ec.message().c_str());
    }
    return 0;
}

std::string get_report_crash_url() {
    return url_setting_or("crash_report_url", std::string("https://") + hosts::kCrash +
                                                  "/api/2/minidump/?sentry_key=" + kClientCrashKey);
}

std::string get_report_plugin_crash_url() {
    return url_setting_or("plugin_crash_report_url", std::string("https://") + hosts::kCrash +
                                                         "/api/4/minidump/?sentry_key=" + kPluginCrashKey);
}

std::string get_report_dsn_url() {
    return url_setting_or("dsn_report_url", std::string("https://") + kClientCrashKey + "@" + hosts::kCrash + "/2");
}

std::string get_mas_sign_key() {
    // The shipped application defaults carry the key; there is none in the code.
    std::string value;
    get_app_setting_value_by_key("application", "mas_signkey", value);
    return value;
}

std::string get_report_crash_local_dir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) return std::string();
    return std::string(home) + "/Library/Application Support/tolmeracumbrel/Crashpad";
}

std::string to_lower_hex_string(const unsigned char* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    if (bytes == nullptr) return out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

int64_t get_min(int64_t first, int64_t second) { return second < first ? second : first; }

std::vector<std::string> split_string_with_empty(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string current;
    for (char c : text) {
        if (c == separator) {
            pieces.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) pieces.push_back(current);
    return pieces;
}

bool is_belongs_to_safebox(const std::string& server_path) {
    if (server_path.empty()) return false;
    std::string root;
    if (auto safebox = kernel::get_safebox_manager()) root = safebox->get_safebox_root();
    if (root.empty()) root = kSafeBoxRoot;
    if (server_path.size() < root.size()) return false;
    for (size_t i = 0; i < root.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(server_path[i])) != std::tolower(static_cast<unsigned char>(root[i])))
            return false;
    }
    return true;
}

std::string guess_local_ip() {
    std::string best;
    try {
        boost::asio::io_context context;
        boost::asio::ip::tcp::resolver resolver(context);
        const auto results = resolver.resolve(boost::asio::ip::tcp::v4(), boost::asio::ip::host_name(), "",
                                              boost::asio::ip::resolver_base::address_configured);
        for (const auto& entry : results) {
            const std::string address = entry.endpoint().address().to_string();
            if (best.empty() || platform::custorm_str_compare_logical(address, best) < 0) best = address;
        }
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "guess_local_ip error exception[%s]", error.what());
    }
    return best.empty() ? std::string("0.0.0.0") : best;
}

void sqlite_escape(std::string& text) {
    static const std::pair<const char*, const char*> replacements[] = {
        {"/", "//"}, {"'", "''"}, {"[", "/["}, {"]", "/]"}, {"%", "/%"},
        {"&", "/&"}, {"_", "/_"}, {"(", "/("}, {")", "/)"}};
    for (const auto& [from, to] : replacements) {
        std::string result;
        result.reserve(text.size());
        const std::string needle(from);
        size_t start = 0;
        for (size_t found; (found = text.find(needle, start)) != std::string::npos; start = found + needle.size()) {
            result.append(text, start, found - start);
            result += to;
        }
        result.append(text, start, std::string::npos);
        text.swap(result);
    }
}

const char* const kSqliteLikeEscapeClause = " ESCAPE '/'";

std::string sqlite_like_escape(const std::string& keyword) {
    std::string out;
    out.reserve(keyword.size());
    for (char c : keyword) {
        if (c == '/' || c == '%' || c == '_') out.push_back('/');
        out.push_back(c);
    }
    return out;
}

std::string sqlite_like_contains(const std::string& keyword) { return "%" + sqlite_like_escape(keyword) + "%"; }

}  // namespace util
}  // namespace base
