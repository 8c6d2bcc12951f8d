#include "startupservice/httpsservice/https_request_handler.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "startupservice/httpsservice/https_request_processor.h"

namespace service {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

HttpsRequestHandler::HttpsRequestHandler(std::shared_ptr<const ServiceSettings> settings)
    : _settings(std::move(settings)) {}

HttpsRequestHandler::~HttpsRequestHandler() {
    if (_processor) _processor->uninitialize();
}

bool HttpsRequestHandler::is_content_length(const std::string& header_name) {
    return strcasecmp(header_name.c_str(), "content-length") == 0;
}

HandlerResponse HttpsRequestHandler::handle(const std::string& method, const std::string& target,
                                            const std::vector<std::pair<std::string, std::string>>& raw_headers,
                                            const std::string& body, bool has_content_length,
                                            std::int64_t interval, std::int64_t cookie) {
    _processor = std::make_shared<HttpsRequestProcessor>(_settings);
    _processor->set_login_token_wait_ms(_login_wait_ms);
    if (_gate) _processor->set_repeat_gate(_gate);
    _processor->initialize(true, interval, cookie);
    _processor->on_parse_request(target);
    std::map<std::string, std::string> headers;
    for (const auto& h : raw_headers) headers.emplace(lower(h.first), h.second);
    auto origin = headers.find("origin");
    _origin = origin == headers.end() ? std::string() : origin->second;

    HandlerResponse response;
    if (method == "POST") {
        if (!has_content_length) {
            response = write_response(400, "{\"info\":\"Bad request without Content-Length\"}", false);
            _processor->uninitialize();
            return response;
        }
        _processor->set_post_content(body.substr(0, body.find('\0')));
        _processor->set_post_content_byte(std::vector<std::uint8_t>(body.begin(), body.end()));
    }
    auto type = headers.find("content-type");
    if (type != headers.end() && type->second == "application/dns-message") {
        int status = 200;
        std::vector<std::uint8_t> bytes;
        _processor->on_processor_request(headers, status, bytes);
        response = write_doh_response(status == 200 || status == 400 ? status : 500, bytes);
    } else {
        int status = 200;
        std::string text;
        bool xml = false;
        _processor->on_processor_request(headers, status, text, xml);
        response = write_response(status == 200 || status == 400 ? status : 500, text, xml);
    }
    _processor->uninitialize();
    return response;
}

HandlerResponse HttpsRequestHandler::write_response(int status, const std::string& body, bool xml) {
    HandlerResponse r;
    r.status = status;
    bool trusted = !_origin.empty() && is_url_tolmera_domain(_origin, _settings->trusted_domain);
    std::string callback = _processor->get_js_callback();
    std::string type = xml ? "text/xml" : "application/json";
    r.body = body;
    if (!callback.empty()) {
        if (is_valid_js_callback(callback)) {
            r.body = callback + "(" + body + ")";
            type = "text/javascript";
        } else {
            r.status = 400;
            r.body = "{\"info\":\"Invalid callback name\"}";
            type = "application/json";
        }
    }
    r.headers = {{"Connection", "close"}, {"Content-Type", type}, {"Content-Length", std::to_string(r.body.size())}};
    if (trusted) {
        r.headers.push_back({"Access-Control-Allow-Methods", "POST,GET"});
        r.headers.push_back({"Access-Control-Allow-Credentials", "true"});
        r.headers.push_back({"Access-Control-Allow-Origin", _origin});
    }
    return r;
}

HandlerResponse HttpsRequestHandler::write_doh_response(int status, const std::vector<std::uint8_t>& bytes) {
    HandlerResponse r;
    r.status = status;
    r.body.assign(bytes.begin(), bytes.end());
    r.headers = {{"Connection", "close"},
                 {"Content-Type", "application/dns-message"},
                 {"Content-Length", std::to_string(r.body.size())},
                 {"Access-Control-Allow-Methods", "POST,GET"},
                 {"Access-Control-Allow-Credentials", "true"}};
    if (!_origin.empty() && is_url_tolmera_domain(_origin, _settings->trusted_domain))
        r.headers.push_back({"Access-Control-Allow-Origin", _origin});
    return r;
}

}  // namespace service
