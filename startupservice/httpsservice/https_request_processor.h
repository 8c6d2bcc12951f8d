#pragma once

// Decides what a web page's request means and what it is answered. One processor
// serves exactly one request; it knows nothing of HTTP framing.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "startupservice/httpsservice/notify_center.h"
#include "startupservice/httpsservice/repeat_gate.h"
#include "startupservice/httpsservice/service_settings.h"

namespace service {

extern const char* const VERSION_STRING;

// Splits "a=1&b=2": keys lower-cased and trimmed, values cut at their first space,
// nothing percent-decoded, the first occurrence of a key wins.
void parse_query_string(const std::string& query, std::map<std::string, std::string>& out);

// True when the URL's host is the trusted domain or a subdomain of it.
bool is_url_tolmera_domain(const std::string& url, const std::string& trusted_domain);

// "scheme://host[:port]" of a URL, scheme and host lower-cased; empty when it has none.
std::string url_origin(const std::string& url);

// A whole decimal integer (optional sign), as the main application writes numbers.
bool parse_integer(const std::string& text, long long& value);

// A JSONP callback may only be a plain script name; anything else could inject script.
bool is_valid_js_callback(const std::string& name);

class HttpsRequestProcessor : public NotifyCenter, public std::enable_shared_from_this<HttpsRequestProcessor> {
public:
    explicit HttpsRequestProcessor(std::shared_ptr<const ServiceSettings> settings = current_settings());
    ~HttpsRequestProcessor() override = default;
    HttpsRequestProcessor(const HttpsRequestProcessor&) = delete;
    HttpsRequestProcessor& operator=(const HttpsRequestProcessor&) = delete;

    // Also subscribes to the main application's messages until uninitialize.
    int initialize(bool tls, std::int64_t frequency_time_ms, std::int64_t cookie);
    int uninitialize();
    int on_parse_request(const std::string& target);
    int set_post_content(const std::string& body);
    int set_post_content_byte(const std::vector<std::uint8_t>& body);

    // Text answer: origin check, frequency limit, command dispatch.
    int on_processor_request(const std::map<std::string, std::string>& headers, int& status, std::string& body,
                             bool& xml);
    // DNS-over-HTTPS answer; true on failure.
    bool on_processor_request(const std::map<std::string, std::string>& headers, int& status,
                              std::vector<std::uint8_t>& body);
    int get_request_response(int& status, std::string& body, bool& xml);
    std::string get_js_callback() const;
    bool is_cross_domain_request() const;

    int process_invalid_request(int& status, std::string& body);
    int process_frequency_request(int& status, std::string& body);
    int process_unauthorized_request(int& status, std::string& body);

    int process_get_version_request(int& status, std::string& body);
    int process_get_pccode_request(int& status, std::string& body);
    int process_download_request(int& status, std::string& body);
    int process_download_selfitems_request(int& status, std::string& body);
    int process_download_share_items_request(int& status, std::string& body);
    int process_web_upload_request(int& status, std::string& body);
    int process_open_safebox_request(int& status, std::string& body);
    int process_web_get_login_token_request(int& status, std::string& body);
    int process_evoked_web_invoke_request(const std::string& name, int& status, std::string& body);
    int get_download_file_list(std::string& list) const;
    // The file list from the body and the account from the query, which the list commands share.
    bool read_list_and_uk(std::string& list, std::string& uk, std::string& body) const;

    int ipc_message(const std::string& text) override;

    int process_doh_request(int& status, std::string& answer);
    static bool parse_dns_query(const std::vector<std::uint8_t>& query, std::string& domain, int& type);
    static bool build_dns_response(const std::vector<std::uint8_t>& query, const std::vector<std::string>& addresses,
                                   std::vector<std::uint8_t>& out);

    // True when the request's command may wait on the main application (a hand-off, the
    // login token): such requests are worked out away from the I/O threads.
    static bool may_wait(const std::string& target);

    // The commands that hand out the login token or the machine id, start uploads or open
    // files need an allowed https origin and this launch's secret.
    bool is_sensitive_request_allowed() const;

    const std::string& path() const { return _path; }
    const std::map<std::string, std::string>& query() const { return _query; }
    std::int64_t cookie() const { return _cookie; }
    // The service's gate for repeated commands; without one the frequency time given to
    // initialize decides.
    void set_repeat_gate(std::shared_ptr<RepeatGate> gate);
    // How long the login token wait lasts (tests shorten it).
    void set_login_token_wait_ms(int ms) { _login_wait_ms = ms; }

private:
    std::shared_ptr<const ServiceSettings> _settings;
    std::int64_t _cookie = 0;
    bool _tls = true;
    std::string _target;
    std::string _path;
    std::string _post_text;
    std::vector<std::uint8_t> _post_bytes;
    std::map<std::string, std::string> _query;
    std::int64_t _frequency_time = 0;
    std::string _source;  // Origin, else Referer, of the request
    bool _registered = false;
    int _login_wait_ms = 2000;
    std::shared_ptr<RepeatGate> _gate;

    std::mutex _answer_lock;
    std::condition_variable _answer_cv;
    bool _answered = false;
    std::string _login_token_answer;
};

}  // namespace service
