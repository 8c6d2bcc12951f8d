#include <vector>

#include <boost/algorithm/string.hpp>

#include "base/http/http_curl_easy.h"
#include "base/internal_log.h"
#include "base/util/cookie_separator.h"
#include "base/util/setting_accessors.h"

namespace base {
namespace http {

namespace {

const char* const kSensitiveNames[] = {"TMUSS", "VEVUVUD", "STOKEN"};
const char kExcludedPath[] = "res/static/thirdparty/connect.jpg";

std::vector<std::string> split_cookie_lines(const std::string& field) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = field.find(HTTPENGINE_COOKIE_SEPERATOR, start);
        if (at == std::string::npos) {
            lines.push_back(field.substr(start));
            return lines;
        }
        lines.push_back(field.substr(start, at - start));
        start = at + HTTPENGINE_COOKIE_SEPERATOR.size();
    }
}

}  // namespace

bool HttpCurlEasy::is_sensitive_cookie_line(const std::string& line) {
    for (const char* name : kSensitiveNames) {
        if (line.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

BrowserCode HttpCurlEasy::parse_url(const std::string& url, std::string& scheme, std::string& host,
                                    std::string& path) {
    std::size_t host_start = 0;
    const std::size_t marker = url.find("://");
    if (marker != std::string::npos) {
        scheme = url.substr(0, marker);
        host_start = marker + 3;
    } else {
        scheme.clear();
        host_start = url.compare(0, 2, "//") == 0 ? 2 : 0;
    }
    const std::size_t host_end = url.find_first_of("/?#", host_start);
    if (host_end == std::string::npos) {
        host = url.substr(host_start);
        path.clear();
        return 0;
    }
    host = url.substr(host_start, host_end - host_start);
    path = url.substr(host_end);
    return 0;
}

bool HttpCurlEasy::is_uri_in_white_list(const std::string& path) {
    std::string list;
    if (util::get_app_setting_value_by_key("application", "can_plain_cookie_white_list", list) != 0) {
        return false;
    }
    std::vector<std::string> entries;
    boost::algorithm::split(entries, list, boost::algorithm::is_any_of("|"));
    for (const std::string& entry : entries) {
        if (!entry.empty() && path.find(entry) != std::string::npos) {
            return true;
        }
    }
    return false;
}

BrowserCode HttpCurlEasy::parse_cookie_val_key(const std::string& text, std::string& key, std::string& value) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
        key = text;
        value.clear();
    } else {
        key = text.substr(0, equals);
        value = text.substr(equals + 1);
    }
    return 0;
}

BrowserCode HttpCurlEasy::process_sensitive_cookie(const std::string& line, const std::string& host,
                                                   std::map<std::string, std::string>& values, bool& sensitive) {
    if (is_sensitive_cookie_line(line)) {
        sensitive = true;
    }
    std::vector<std::string> parts;
    boost::algorithm::split(parts, line, boost::algorithm::is_any_of(";"));
    bool domain_match = false;
    std::string first_part;
    bool have_first = false;
    std::size_t index = 0;
    for (const std::string& part : parts) {
        if (part.empty()) {
            continue;
        }
        std::string key;
        std::string value;
        parse_cookie_val_key(part, key, value);
        const std::size_t this_index = index++;
        if (key.empty()) {
            continue;
        }
        if (this_index == 0) {
            first_part = part;
            have_first = true;
        }
        if (key[0] == ' ') {
            key.erase(0, 1);
            boost::algorithm::to_lower(key);
        }
        if (key == "domain") {
            if (value.empty() || host.find(value) != std::string::npos) {
                domain_match = true;
            }
        } else if (key == "secure") {
            domain_match = false;
            break;
        }
    }
    if (domain_match && have_first) {
        std::string name;
        std::string value;
        parse_cookie_val_key(first_part, name, value);
        values[name] = value;
    }
    return 0;
}

BrowserCode HttpCurlEasy::init_need_sec_plain_cookie(const std::string& host, const std::string& cookies,
                                                     std::string& out) {
    std::map<std::string, std::string> values;
    bool sensitive = false;
    for (const std::string& line : split_cookie_lines(cookies)) {
        process_sensitive_cookie(line, host, values, sensitive);
    }
    if (!sensitive) {
        return 0;
    }
    for (const auto& entry : values) {
        if (!out.empty()) {
            out += "; ";
        }
        out += entry.first + "=" + entry.second;
    }
    return 0;
}

BrowserCode HttpCurlEasy::init_cookie_sec_data(const AddTransTaskCmd* cmd) {
    if (!BASE_CHECK(cmd != nullptr)) {
        return 1;
    }
    // Without cookies there is nothing to protect: no settings read, no URL split.
    if (cmd->cookies.empty() || !_callback.encrypt_uri) {
        return 1;
    }
    bool enabled = true;
    if (_callback.is_cookie_protection_on) {
        enabled = _callback.is_cookie_protection_on();
    } else {
        util::get_app_setting_value_by_key("application", "enable_use_cookie_sec_library_v6", enabled);
    }
    if (!enabled) {
        return 0;
    }
    std::string scheme;
    std::string host;
    std::string path;
    parse_url(cmd->url, scheme, host, path);
    if (!BASE_CHECK(!scheme.empty() && !path.empty())) {
        return 1;
    }
    if (scheme != "http" || path.find(kExcludedPath) != std::string::npos) {
        return 0;
    }
    std::string plain;
    init_need_sec_plain_cookie(host, cmd->cookies, plain);
    const bool listed = _callback.is_uri_in_white_list ? _callback.is_uri_in_white_list(path) : is_uri_in_white_list(path);
    if (plain.empty() || listed) {
        return 1;
    }
    _sec_cookie = _callback.encrypt_uri(path, plain);
    return 0;
}

BrowserCode HttpCurlEasy::set_http_header(const AddTransTaskCmd* cmd) {
    if (!BASE_CHECK(cmd != nullptr)) {
        return 7;
    }
    if (_headers != nullptr) {
        curl_slist_free_all(_headers);
        _headers = nullptr;
    }
    _headers = curl_slist_append(_headers, "Expect:");
    for (const std::string& line : cmd->headers) {
        _headers = curl_slist_append(_headers, line.c_str());
    }
    if (!_sec_cookie.empty()) {
        const std::string line = "Sdata: " + _sec_cookie;
        _headers = curl_slist_append(_headers, line.c_str());
    }
    return curl_easy_setopt(_curl, CURLOPT_HTTPHEADER, _headers) == CURLE_OK ? 0 : 1;
}

bool HttpCurlEasy::enable_add_plain_cookie() const {
    if (_sec_cookie.empty()) {
        return true;
    }
    return !(_callback.enable_remove_plain_cookie && _callback.enable_remove_plain_cookie());
}

BrowserCode HttpCurlEasy::set_http_cookie(const AddTransTaskCmd* cmd) {
    if (!BASE_CHECK(cmd != nullptr)) {
        return 7;
    }
    // The empty test first: the switch is a settings read.
    if (cmd->cookies.empty() || !enable_add_plain_cookie()) {
        return 0;
    }
    // The account's session cookies never travel over plain http.
    const bool plain_http = !boost::algorithm::starts_with(cmd->url, "https://");
    for (const std::string& line : split_cookie_lines(cmd->cookies)) {
        if (line.empty() || (plain_http && is_sensitive_cookie_line(line))) {
            continue;
        }
        const std::string set = "Set-Cookie:" + line;
        BASE_CHECK(curl_easy_setopt(_curl, CURLOPT_COOKIELIST, set.c_str()) == CURLE_OK);
    }
    return 0;
}

}  // namespace http
}  // namespace base
