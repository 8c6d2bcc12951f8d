#include "startupservice/httpsservice/https_request_processor.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

namespace service {

const char* const VERSION_STRING = "1.0.0.1";

namespace {

const char* const kInvalidRequest = "{\"info\":\"Invalid request!\"}";
const char* const kFrequencyInvalid = "{\"info\":\"Frequency Invalid request!\",\"error\":31034}";

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trim_spaces(const std::string& text) {
    auto b = text.find_first_not_of(' ');
    if (b == std::string::npos) return std::string();
    auto e = text.find_last_not_of(' ');
    return text.substr(b, e - b + 1);
}

// Host part of "scheme://[userinfo@]host[:port][/...]"; empty when the text is no such URL.
std::string url_host(const std::string& url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos || scheme_end == 0) return std::string();
    for (std::size_t i = 0; i < scheme_end; ++i) {
        unsigned char c = url[i];
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::string();
    }
    std::string rest = url.substr(scheme_end + 3);
    auto end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    auto at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    if (!authority.empty() && authority[0] == '[') {
        auto close = authority.find(']');
        return close == std::string::npos ? std::string() : authority.substr(0, close + 1);
    }
    auto colon = authority.find(':');
    return authority.substr(0, colon);
}

}  // namespace

void parse_query_string(const std::string& query, std::map<std::string, std::string>& out) {
    std::size_t start = 0;
    while (start <= query.size()) {
        auto amp = query.find('&', start);
        std::string piece = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        auto eq = piece.find('=');
        if (eq != std::string::npos) {
            std::string key = trim_spaces(lower(piece.substr(0, eq)));
            std::string value = piece.substr(eq + 1);
            auto space = value.find(' ');
            if (space != std::string::npos) value.resize(space);
            out.emplace(key, value);
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
}

bool is_url_tolmera_domain(const std::string& url, const std::string& trusted_domain) {
    if (trusted_domain.empty()) return false;
    std::string host = lower(url_host(url));
    std::string domain = lower(trusted_domain);
    if (host == domain) return true;
    return host.size() >= domain.size() + 1 &&
           host.compare(host.size() - domain.size() - 1, std::string::npos, "." + domain) == 0;
}

bool is_valid_js_callback(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '$' || c == '.';
    });
}

HttpsRequestProcessor::HttpsRequestProcessor(std::string trusted_domain) : _trusted_domain(std::move(trusted_domain)) {}

int HttpsRequestProcessor::initialize(bool tls, std::int64_t frequency_time_ms, std::int64_t cookie) {
    _tls = tls;
    _frequency_time = frequency_time_ms;
    _cookie = cookie;
    _target.clear();
    _post_text.clear();
    _query.clear();
    return 0;
}

int HttpsRequestProcessor::uninitialize() {
    _cookie = 0;
    _tls = true;
    _query.clear();
    _target.clear();
    _post_text.clear();
    return 0;
}

int HttpsRequestProcessor::on_parse_request(const std::string& target) {
    if (target.empty()) return 0;
    _target = target;
    auto q = target.find('?');
    _path = target.substr(0, q);
    _query.clear();
    if (q != std::string::npos) parse_query_string(target.substr(q + 1), _query);
    return 0;
}

int HttpsRequestProcessor::set_post_content(const std::string& body) {
    _post_text = body;
    return 0;
}

int HttpsRequestProcessor::set_post_content_byte(const std::vector<std::uint8_t>& body) {
    _post_bytes = body;
    return 0;
}

int HttpsRequestProcessor::on_processor_request(const std::map<std::string, std::string>& headers, int& status,
                                                std::string& body, bool& xml) {
    std::string source;
    for (const char* name : {"origin", "referer"}) {
        auto it = headers.find(name);
        if (it != headers.end() && !it->second.empty() && it->second != "null") {
            source = it->second;
            break;
        }
    }
    if (source.empty() || !is_url_tolmera_domain(source, _trusted_domain)) return process_invalid_request(status, body);
    return get_request_response(status, body, xml);
}

int HttpsRequestProcessor::get_request_response(int& status, std::string& body, bool& xml) {
    xml = false;
    if (_frequency_time <= 499) return process_frequency_request(status, body);
    auto method = _query.find("method");
    if (_path == "/downloadpc") return process_invalid_request(status, body);  // hand-off not built yet
    if (method == _query.end() || method->second.empty()) return process_invalid_request(status, body);
    if (strcasecmp(method->second.c_str(), "GetVersion") == 0) return process_get_version_request(status, body);
    return process_invalid_request(status, body);
}

std::string HttpsRequestProcessor::get_js_callback() const {
    auto it = _query.find("callback");
    return it == _query.end() ? std::string() : it->second;
}

bool HttpsRequestProcessor::is_cross_domain_request() const {
    auto slash = _target.rfind('/');
    return _target.substr(slash == std::string::npos ? 0 : slash + 1) == "crossdomain.xml";
}

int HttpsRequestProcessor::process_invalid_request(int& status, std::string& body) {
    status = 400;
    body = kInvalidRequest;
    return 0;
}

int HttpsRequestProcessor::process_frequency_request(int& status, std::string& body) {
    status = 400;
    body = kFrequencyInvalid;
    return 0;
}

int HttpsRequestProcessor::process_get_version_request(int& status, std::string& body) {
    status = 200;
    body = std::string("{\"version\":\"") + VERSION_STRING + "\",\"error\":0}";
    return 0;
}

}  // namespace service
