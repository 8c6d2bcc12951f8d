#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/browser_code.h"
#include "base/http/add_trans_task_cmd.h"
#include "base/http/http_curl_easy_callback.h"

namespace base {
namespace http {

enum ECURLEasyState : std::int32_t {
    ECURL_EASY_STATE_IDLE = 0,
    ECURL_EASY_STATE_RUNNING = 1,
    ECURL_EASY_STATE_COMPLETE = 2,
};

// One libcurl easy handle serving one request at a time, reused across requests. Lives on
// its channel's thread; only the header map is read from the network loop (header lock).
class HttpCurlEasy : private boost::noncopyable {
public:
    static constexpr std::size_t kMaxHeaders = 100;
    static constexpr std::int32_t kMaxRedirects = 5;

    explicit HttpCurlEasy(const HttpCurlEasyCallback& callback);
    ~HttpCurlEasy();

    CURL* handle() const { return _curl; }
    BrowserCode set_trans_task_cmd(boost::shared_ptr<AddTransTaskCmd> cmd);
    boost::shared_ptr<AddTransTaskCmd> get_trans_task_cmd() const { return _cmd; }
    std::int32_t request_id() const { return _cmd ? _cmd->id : -1; }
    BrowserCode set_curl_easy_state(ECURLEasyState state);
    ECURLEasyState state() const { return _state; }
    BrowserCode set_curl_result(int code);
    BrowserCode cancel_request();
    BrowserCode get_response_header(const std::string& name, std::string& value);
    BrowserCode get_curl_info(int info, std::string& value);
    BrowserCode set_http_dns(curl_slist* list);
    std::int64_t last_access() const { return _last_access; }
    void touch();

    // Cookies (request cookies and the protected cookie text).
    BrowserCode init_cookie_sec_data(const AddTransTaskCmd* cmd);
    BrowserCode set_http_header(const AddTransTaskCmd* cmd);
    BrowserCode set_http_cookie(const AddTransTaskCmd* cmd);
    bool enable_add_plain_cookie() const;
    const std::string& protected_cookie_text() const { return _sec_cookie; }
    static BrowserCode parse_url(const std::string& url, std::string& scheme, std::string& host, std::string& path);
    static bool is_uri_in_white_list(const std::string& path);
    static BrowserCode init_need_sec_plain_cookie(const std::string& host, const std::string& cookies,
                                                  std::string& out);
    static BrowserCode process_sensitive_cookie(const std::string& line, const std::string& host,
                                                std::map<std::string, std::string>& values, bool& sensitive);
    static BrowserCode parse_cookie_val_key(const std::string& text, std::string& key, std::string& value);
    static bool is_sensitive_cookie_line(const std::string& line);

    // Body writers.
    BrowserCode trans_body_write_http_success(const char* data, std::size_t length);
    BrowserCode trans_body_write_http_fail(const char* data, std::size_t length);
    BrowserCode trans_body_write_download_to_memory(const char* data, std::size_t length);
    BrowserCode trans_body_write_download_to_file(const char* data, std::size_t length);
    BrowserCode trans_gzip_http_memory_block(const boost::shared_ptr<HttpMemoryBlock>& in,
                                             boost::shared_ptr<HttpMemoryBlock>& out);

    // libcurl callbacks.
    static int cb_progress(void* data, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
    static size_t cb_header(char* buffer, size_t size, size_t count, void* data);
    static size_t cb_body(char* buffer, size_t size, size_t count, void* data);
    static size_t cb_read(char* buffer, size_t size, size_t count, void* data);
    static int cb_debug(CURL* handle, curl_infotype type, char* text, size_t size, void* data);
    // The loggable form of one libcurl trace item: every line that carries cookies keeps
    // only its header name, outgoing lines lose their query strings, lines are joined by
    // " | " and the result is cut to 512 bytes.
    static std::string debug_text_for_log(curl_infotype type, const char* text, size_t size);

private:
    const std::string* find_header(const std::string& name) const;
    void set_fixed_options();
    void reset_curl();
    BrowserCode alloc_block(std::uint32_t size, boost::shared_ptr<HttpMemoryBlock>& out);
    void release_block(boost::shared_ptr<HttpMemoryBlock>& block);
    BrowserCode check_download_range();
    void finish_download_file();
    void write_debug_log(curl_infotype type, const char* text, size_t size);

    HttpCurlEasyCallback _callback;
    CURL* _curl = nullptr;
    char _error[CURL_ERROR_SIZE] = {};
    boost::shared_ptr<AddTransTaskCmd> _cmd;
    ECURLEasyState _state = ECURL_EASY_STATE_IDLE;
    std::int64_t _last_access = 0;
    bool _cancel = false;
    curl_slist* _headers = nullptr;
    curl_httppost* _form = nullptr;
    curl_slist* _resolve = nullptr;
    std::string _sec_cookie;
    boost::recursive_mutex _header_lock;
    // The response's headers: the first _header_count slots, names in lower case.
    std::vector<std::pair<std::string, std::string>> _header_slots;
    std::size_t _header_count = 0;
    bool _gzip_failed = false;
};

}  // namespace http
}  // namespace base
