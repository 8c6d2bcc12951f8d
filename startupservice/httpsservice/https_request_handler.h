#pragma once

// Carries one HTTP request through the processor and assembles its response: JSON or XML
// text, JSONP when the page named a callback, or the bytes of a DNS-over-HTTPS answer.
// Headers are assembled per response, never shared between requests.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "startupservice/httpsservice/service_settings.h"

namespace service {

class HttpsRequestProcessor;
class RepeatGate;

struct HandlerResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

class HttpsRequestHandler {
public:
    explicit HttpsRequestHandler(std::shared_ptr<const ServiceSettings> settings = current_settings());
    ~HttpsRequestHandler();

    // raw_headers in arrival order. has_content_length tells whether a POST named its length.
    HandlerResponse handle(const std::string& method, const std::string& target,
                           const std::vector<std::pair<std::string, std::string>>& raw_headers,
                           const std::string& body, bool has_content_length, std::int64_t interval,
                           std::int64_t cookie);

    static bool is_content_length(const std::string& header_name);
    // The processor of the latest request (tests shorten its waits).
    std::shared_ptr<HttpsRequestProcessor> processor() const { return _processor; }
    void set_login_token_wait_ms(int ms) { _login_wait_ms = ms; }
    void set_repeat_gate(std::shared_ptr<RepeatGate> gate) { _gate = std::move(gate); }

private:
    HandlerResponse write_response(int status, const std::string& body, bool xml);
    HandlerResponse write_doh_response(int status, const std::vector<std::uint8_t>& bytes);

    std::shared_ptr<const ServiceSettings> _settings;
    std::shared_ptr<HttpsRequestProcessor> _processor;
    std::string _origin;
    int _login_wait_ms = 2000;
    std::shared_ptr<RepeatGate> _gate;
};

}  // namespace service
