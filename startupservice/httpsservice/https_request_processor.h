#pragma once

// Decides what a web page's request means and what it is answered. One processor
// serves exactly one request; it knows nothing of HTTP framing.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace service {

extern const char* const VERSION_STRING;

// Splits "a=1&b=2": keys lower-cased and trimmed, values cut at their first space,
// nothing percent-decoded, the first occurrence of a key wins.
void parse_query_string(const std::string& query, std::map<std::string, std::string>& out);

// True when the URL's host is the trusted domain or a subdomain of it.
bool is_url_tolmera_domain(const std::string& url, const std::string& trusted_domain);

// A JSONP callback may only be a plain script name; anything else could inject script.
bool is_valid_js_callback(const std::string& name);

class HttpsRequestProcessor {
public:
    explicit HttpsRequestProcessor(std::string trusted_domain);

    int initialize(bool tls, std::int64_t frequency_time_ms, std::int64_t cookie);
    int uninitialize();
    int on_parse_request(const std::string& target);
    int set_post_content(const std::string& body);
    int set_post_content_byte(const std::vector<std::uint8_t>& body);

    // Text answer: origin check, frequency limit, command dispatch.
    int on_processor_request(const std::map<std::string, std::string>& headers, int& status, std::string& body,
                             bool& xml);
    int get_request_response(int& status, std::string& body, bool& xml);
    std::string get_js_callback() const;
    bool is_cross_domain_request() const;

    int process_invalid_request(int& status, std::string& body);
    int process_frequency_request(int& status, std::string& body);
    int process_get_version_request(int& status, std::string& body);

    const std::string& path() const { return _path; }
    const std::map<std::string, std::string>& query() const { return _query; }

private:
    std::string _trusted_domain;
    std::int64_t _cookie = 0;
    bool _tls = true;
    std::string _target;
    std::string _path;
    std::string _post_text;
    std::vector<std::uint8_t> _post_bytes;
    std::map<std::string, std::string> _query;
    std::int64_t _frequency_time = 0;
};

}  // namespace service
