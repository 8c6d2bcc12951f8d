#include "startupservice/httpsservice/https_request_processor.h"

#include <openssl/crypto.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>

#include <boost/property_tree/ptree.hpp>

#include "base/util/ptree_json.h"
#include "base/util/url_encoding.h"
#include "startupservice/httpsservice/service_handoff.h"

namespace service {

const char* const VERSION_STRING = "8.8.5";

namespace {

const char* const kInvalidRequest = "{\"info\":\"Invalid request!\"}";
const char* const kFrequencyInvalid = "{\"info\":\"Frequency Invalid request!\",\"error\":31034}";
const char* const kUnauthorized = "{\"info\":\"Unauthorized request!\"}";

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

bool parse_integer(const std::string& text, long long& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && !std::isspace(static_cast<unsigned char>(text[0]));
}

std::string url_origin(const std::string& url) {
    std::string host = lower(url_host(url));
    if (host.empty()) return std::string();
    auto scheme_end = url.find("://");
    std::string rest = url.substr(scheme_end + 3);
    std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    auto at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    std::string port;
    auto close = authority.rfind(']');
    auto colon = authority.rfind(':');
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) port = authority.substr(colon);
    return lower(url.substr(0, scheme_end)) + "://" + host + port;
}

void parse_query_string(const std::string& query, std::map<std::string, std::string>& out) {
    std::size_t start = 0;
    while (start <= query.size()) {
        auto amp = query.find('&', start);
        std::string field = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        auto eq = field.find('=');
        if (eq != std::string::npos) {
            std::string key = trim_spaces(lower(field.substr(0, eq)));
            std::string value = field.substr(eq + 1);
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

HttpsRequestProcessor::HttpsRequestProcessor(std::shared_ptr<const ServiceSettings> settings)
    : _settings(settings ? std::move(settings) : std::make_shared<const ServiceSettings>()) {}

int HttpsRequestProcessor::initialize(bool tls, std::int64_t frequency_time_ms, std::int64_t cookie) {
    _tls = tls;
    _frequency_time = frequency_time_ms;
    _cookie = cookie;
    _target.clear();
    _post_text.clear();
    _query.clear();
    {
        std::lock_guard<std::mutex> lock(_answer_lock);
        _answered = false;
        _login_token_answer.clear();
    }
    if (!_registered) {
        NotifyCenter::register_event(NotifyEvent::ipc_message, shared_from_this());
        _registered = true;
    }
    return 0;
}

int HttpsRequestProcessor::uninitialize() {
    _tls = true;
    _query.clear();
    _target.clear();
    _post_text.clear();
    {
        std::lock_guard<std::mutex> lock(_answer_lock);
        _answered = false;
    }
    if (_registered) {
        NotifyCenter::unregister(NotifyEvent::ipc_message, shared_from_this());
        _registered = false;
    }
    _cookie = 0;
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
    _source.clear();
    for (const char* name : {"origin", "referer"}) {
        auto it = headers.find(name);
        if (it != headers.end() && !it->second.empty() && it->second != "null") {
            _source = it->second;
            break;
        }
    }
    if (_source.empty() || !is_url_tolmera_domain(_source, _settings->trusted_domain))
        return process_invalid_request(status, body);
    return get_request_response(status, body, xml);
}

bool HttpsRequestProcessor::is_sensitive_request_allowed() const {
    const std::string& secret = _settings->web_secret;
    auto given = _query.find("secret");
    if (secret.empty() || given == _query.end() || given->second.size() != secret.size()) return false;
    if (CRYPTO_memcmp(given->second.data(), secret.data(), secret.size()) != 0) return false;
    std::string origin = url_origin(_source);
    if (origin.compare(0, 8, "https://") != 0) return false;
    for (const auto& allowed : _settings->web_origins) {
        if (url_origin(allowed) == origin) return true;
    }
    return false;
}

namespace {

enum class Guard { open, secret };

struct Command {
    const char* name;
    Guard guard;
};

// In the order names are compared; the evoke names go to one handler.
const Command kCommands[] = {
    {"GetVersion", Guard::open},           {"GetPcCode", Guard::secret},
    {"DownloadSelfOwnItems", Guard::open}, {"DownloadShareItems", Guard::open},
    {"OpenSafeBox", Guard::secret},        {"WebUpload", Guard::secret},
    {"WebGetLoginToken", Guard::secret},   {"evoked-sharelink", Guard::open},
    {"open-drevik", Guard::open},          {"evoked-webupload", Guard::open},
    {"evoked-kownledge", Guard::open},     {"evoked-videoplay", Guard::open},
    {"evoked-resourcesearch", Guard::open}, {"evoked-saveopen", Guard::secret},
    {"evoked-common", Guard::open},
};
const Command kDownloadPath = {"/downloadpc", Guard::open};

}  // namespace

bool HttpsRequestProcessor::may_wait(const std::string& target) {
    const auto q = target.find('?');
    if (target.compare(0, q, kDownloadPath.name) == 0) return true;
    std::map<std::string, std::string> query;
    if (q != std::string::npos) parse_query_string(target.substr(q + 1), query);
    auto method = query.find("method");
    if (method == query.end()) return false;
    for (const char* quick : {"GetVersion", "GetPcCode"})
        if (strcasecmp(method->second.c_str(), quick) == 0) return false;
    for (const Command& c : kCommands)
        if (strcasecmp(method->second.c_str(), c.name) == 0) return true;
    return false;  // unknown names are refused at once
}

void HttpsRequestProcessor::set_repeat_gate(std::shared_ptr<RepeatGate> gate) { _gate = std::move(gate); }

int HttpsRequestProcessor::get_request_response(int& status, std::string& body, bool& xml) {
    xml = false;
    if (!_tls && is_cross_domain_request()) {
        std::string policy;
        if (get_cross_domain_content(policy) == 0) {
            status = 200;
            body = policy;
            xml = true;
            return 0;
        }
    }
    const Command* command = nullptr;
    std::string name;
    if (_path == kDownloadPath.name) {
        command = &kDownloadPath;
    } else {
        auto method = _query.find("method");
        if (method == _query.end() || method->second.empty()) return process_invalid_request(status, body);
        name = method->second;
        for (const Command& c : kCommands) {
            if (strcasecmp(name.c_str(), c.name) == 0) {
                command = &c;
                break;
            }
        }
        // Unknown names answer before the repeat gate: they never take a place in its table.
        if (command == nullptr) return process_invalid_request(status, body);
    }
    if (command->guard == Guard::secret && !is_sensitive_request_allowed())
        return process_unauthorized_request(status, body);
    // Only callers that passed the origin and secret checks meet the gate, each under its own
    // origin and the command's own name, so a stranger's polling cannot refuse a page.
    const std::int64_t interval =
        _gate ? _gate->interval(RepeatGate::make_key(url_origin(_source), command->name)) : _frequency_time;
    if (interval < RepeatGate::kMinimumIntervalMs) return process_frequency_request(status, body);

    const std::string which = command->name;
    if (command == &kDownloadPath) return process_download_request(status, body);
    if (which == "GetVersion") return process_get_version_request(status, body);
    if (which == "GetPcCode") return process_get_pccode_request(status, body);
    if (which == "DownloadSelfOwnItems") return process_download_selfitems_request(status, body);
    if (which == "DownloadShareItems") return process_download_share_items_request(status, body);
    if (which == "OpenSafeBox") return process_open_safebox_request(status, body);
    if (which == "WebUpload") return process_web_upload_request(status, body);
    if (which == "WebGetLoginToken") return process_web_get_login_token_request(status, body);
    return process_evoked_web_invoke_request(name, status, body);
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

int HttpsRequestProcessor::process_unauthorized_request(int& status, std::string& body) {
    status = 400;
    body = kUnauthorized;
    return 0;
}

int HttpsRequestProcessor::process_get_version_request(int& status, std::string& body) {
    status = 200;
    body = std::string("{\"version\":\"") + VERSION_STRING + "\",\"error\":0}";
    return 0;
}

int HttpsRequestProcessor::process_get_pccode_request(int& status, std::string& body) {
    std::string guid;
    get_pc_guid(guid);
    status = 200;
    body = "{\"pccode\":\"" + guid + "\"}";
    return 0;
}

namespace {

std::string query_value(const std::map<std::string, std::string>& query, const char* key) {
    auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
}

std::string error_answer(const char* info, int error) {
    return std::string("{\"info\":\"") + info + "\",\"error\":" + std::to_string(error) + "}";
}

// A decimal integer within 32 bits: optional sign, digits, nothing else.
bool parse_int32(const std::string& text, int& value) {
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i >= text.size()) return false;
    for (std::size_t k = i; k < text.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
    if (text.size() - i > 11) return false;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

int HttpsRequestProcessor::process_download_request(int& status, std::string& body) {
    std::string browser_id = query_value(_query, "browserid");
    std::string sequence = query_value(_query, "sequence");
    std::string src_from = query_value(_query, "src_from");
    std::string src_type = query_value(_query, "src_type");
    if (browser_id.empty() || sequence.empty()) {
        status = 400;
        body = error_answer("Download Parameter failed", 1);
        return 0;
    }
    std::string tag = src_type.empty() ? std::string("from_https") : "from_https_" + src_type;
    if (invoke_web_download(browser_id, sequence, src_from, tag) != 0) {
        status = 500;
        body = error_answer("InvokeCumbrel failed", 1);
        return 0;
    }
    status = 200;
    body = "{\"info\":\"Download succeed!\",\"error\":0}";
    return 0;
}

int HttpsRequestProcessor::get_download_file_list(std::string& list) const {
    std::string decoded = base::util::url_decode(_post_text);
    auto eq = decoded.find('=');
    if (eq == std::string::npos || eq == 0) {
        list.clear();
        return 1;
    }
    list = decoded.substr(eq + 1);
    return 0;
}

bool HttpsRequestProcessor::read_list_and_uk(std::string& list, std::string& uk, std::string& body) const {
    get_download_file_list(list);
    if (list.empty()) {
        body = "{\"info\":\"Invalid file list!\"}";
        return false;
    }
    auto found = _query.find("uk");
    if (found == _query.end()) {
        body = "{\"info\":\"uk not found!\"}";
        return false;
    }
    uk = found->second;
    return true;
}

int HttpsRequestProcessor::process_download_selfitems_request(int& status, std::string& body) {
    std::string list, uk;
    if (!read_list_and_uk(list, uk, body)) {
        return 1;
    }
    int error = 0;
    if (download_self_items(list, uk, true, &error) != 0) {
        status = 400;
        body = error_answer("Download self own items failed!", error);
        return 0;
    }
    status = 200;
    body = "{\"info\":\"Download self own items succeed!\"}";
    return 0;
}

int HttpsRequestProcessor::process_download_share_items_request(int& status, std::string& body) {
    std::string list, uk;
    if (!read_list_and_uk(list, uk, body)) {
        return 1;
    }
    auto check = _query.find("checkuser");
    if (check == _query.end()) {
        body = "{\"info\":\"checkuser not found!\"}";
        return 1;
    }
    int value = 0;
    if (!parse_int32(check->second, value)) {
        body = "{\"info\":\"checkuser invalid\"}";
        return 1;
    }
    int error = 0;
    if (download_share_items(list, uk, value == 1, &error) != 0) {
        status = 400;
        body = error_answer("Download share items failed!", error);
        return 0;
    }
    status = 200;
    body = "{\"info\":\"Download share items succeed!\"}";
    return 0;
}

int HttpsRequestProcessor::process_web_upload_request(int& status, std::string& body) {
    std::string list, uk;
    if (!read_list_and_uk(list, uk, body)) {
        return 1;
    }
    int error = 0;
    if (web_upload_items(list, uk, true, &error) != 0) {
        status = 400;
        body = error_answer("Web upload items failed!", error);
        return 0;
    }
    status = 200;
    body = "{\"info\":\"Web upload items succeed!\"}";
    return 0;
}

int HttpsRequestProcessor::process_open_safebox_request(int& status, std::string& body) {
    auto uk = _query.find("uk");
    if (uk == _query.end()) return 1;
    if (open_safebox(uk->second) != 0) {
        status = 400;
        body = "{\"info\":\"Open safebox failed!\"}";
        return 0;
    }
    status = 200;
    body = "{\"info\":\"Open safebox succeed!\"}";
    return 0;
}

int HttpsRequestProcessor::process_web_get_login_token_request(int& status, std::string& body) {
    (void)get_web_login_token(_cookie);
    std::unique_lock<std::mutex> lock(_answer_lock);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(_login_wait_ms);
    _answer_cv.wait_until(lock, deadline, [this] { return _answered; });
    status = 200;
    body = _login_token_answer.empty() ? std::string("{\"info\":\"timeout\"}") : _login_token_answer;
    return 0;
}

int HttpsRequestProcessor::ipc_message(const std::string& text) {
    try {
        auto tree = base::util::convert_string_to_ptree(text);
        if (!tree.get_child_optional("ipc_cookie") || !tree.get_child_optional("type")) return 5;
        long long cookie = 0, type = 0;
        if (!parse_integer(tree.get<std::string>("ipc_cookie"), cookie) ||
            !parse_integer(tree.get<std::string>("type"), type))
            return 0;
        if (cookie != _cookie) return 0;  // another request's answer
        if (type != 1) return 0;
        std::lock_guard<std::mutex> lock(_answer_lock);
        _answered = true;
        auto data = tree.get_child_optional("data");
        if (!data) return 5;
        std::string answer = base::util::convert_ptree_to_string(*data);
        while (!answer.empty() && answer.back() == '\n') answer.pop_back();
        _login_token_answer = answer;
        _answer_cv.notify_all();
        return 0;
    } catch (const std::exception&) {
        return 0;
    }
}

int HttpsRequestProcessor::process_evoked_web_invoke_request(const std::string& name, int& status,
                                                              std::string& body) {
    auto q = _target.find('?');
    std::string query = q == std::string::npos ? std::string() : _target.substr(q + 1);
    std::string kept;
    std::size_t start = 0;
    while (start < query.size()) {
        auto amp = query.find('&', start);
        std::string field = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        start = amp == std::string::npos ? query.size() : amp + 1;
        if (field.empty()) continue;
        auto eq = field.find('=');
        std::string key = field.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : field.substr(eq + 1);
        if (strcasecmp(key.c_str(), "method") == 0 && strcasecmp(value.c_str(), name.c_str()) == 0) continue;
        if (!kept.empty()) kept += "&";
        kept += field;
    }
    if (invoke_web_by_json(name + "/?" + kept) != 0) {
        status = 500;
        body = error_answer("evoked web invoke failed!", 1);
        return 0;
    }
    status = 200;
    body = "{\"info\":\"evoked web invoke succeed!\",\"error\":0}";
    return 0;
}

}  // namespace service
