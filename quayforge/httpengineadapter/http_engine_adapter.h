#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/browser_code.h"
#include "base/http/http_task_callback.h"
#include "base/safe_refcount_object.h"

namespace httpengineadapter {

class HttpRequestRetry;

// The host's callbacks; texts are valid only during the call.
using RequestCallback = void (*)(int request_id, int result, int network_code, const char* headers_json,
                                 const char* body);
using FileInfoCallback = void (*)(int request_id, int status, std::int64_t content_length, const char* video_type,
                                  const char* headers_json);

// ".m3u8" when the content type names it, else ".mp4".
std::string get_video_type(const std::string& content_type);

// The host's own HTTP requests through the kernel's HTTP engine: the client's identity and
// cookie added, the HTTPS fallback applied, failed requests to a fixed list of service
// endpoints retried at most twice, and the outcome reported to the host exactly once.
// Events run on the network loop, retries on the worker loop.
class HttpEngineAdapter : private boost::noncopyable, public boost::enable_shared_from_this<HttpEngineAdapter> {
public:
    struct HttpRequestItem {
        RequestCallback callback = nullptr;
        base::http::HttpHeaderMap headers;
        boost::shared_ptr<HttpRequestRetry> retry;
        std::string url;
        std::string data;
        std::string cookie;
        std::string file_path;
        std::int32_t kind = 0;  // 0 upload from memory, 1 download to memory, 2 download to a file
        std::int32_t request_id = 0;
    };
    struct HttpSniffItem {
        FileInfoCallback callback = nullptr;
    };

    virtual ~HttpEngineAdapter();

    BrowserCode initialize();
    void uninitialize();

    BrowserCode upload_memory(const std::string& url, const std::string& data, const std::string& cookie,
                              std::int32_t* request_id, RequestCallback callback);
    BrowserCode download_memory(const std::string& url, const std::string& cookie, std::int32_t* request_id,
                                RequestCallback callback);
    BrowserCode download_file(const std::string& url, const std::string& file_path, const std::string& cookie,
                              std::int32_t* request_id, RequestCallback callback);
    BrowserCode get_http_file_info(const std::string& url, const std::string& cookie, std::int32_t* request_id,
                                   FileInfoCallback callback);

    BrowserCode on_header_arrived(std::int32_t request_id, std::int32_t http_status,
                                  const base::http::HttpHeaderMap& headers);
    BrowserCode on_http_request_complete(std::int32_t request_id, HttpTaskResult result, std::int32_t http_status,
                                         std::int32_t network_code, std::int32_t local_code, const std::string& body);
    BrowserCode on_sniff_header_arrived(std::int32_t request_id, std::int32_t http_status,
                                        const base::http::HttpHeaderMap& headers);
    BrowserCode on_http_request_retry(std::int32_t first_request_id, std::int32_t attempt, std::int32_t http_status,
                                      std::int32_t network_code);

    bool is_need_retry(HttpTaskResult result, const std::string& body, const std::string& url,
                       const boost::shared_ptr<HttpRequestRetry>& retry, std::int32_t http_status);
    bool is_url_need_retry(const std::string& url);
    static BrowserCode convert_headers_to_json(const base::http::HttpHeaderMap& headers, std::string& out);

    // Delay before the first retry (the second waits twice as long); tests shorten it.
    static void set_retry_interval(std::int32_t milliseconds);

private:
    BrowserCode upload_memory_internal(const std::string& url, const std::string& data, const std::string& cookie,
                                       std::int32_t* request_id, RequestCallback callback, std::int32_t attempt,
                                       std::int32_t http_status, std::int32_t network_code);
    BrowserCode download_memory_internal(const std::string& url, const std::string& cookie, std::int32_t* request_id,
                                         RequestCallback callback, std::int32_t attempt, std::int32_t http_status,
                                         std::int32_t network_code);
    BrowserCode download_file_internal(const std::string& url, const std::string& file_path,
                                       const std::string& cookie, std::int32_t* request_id, RequestCallback callback,
                                       std::int32_t attempt, std::int32_t http_status, std::int32_t network_code);
    // One attempt of any kind; `data` is the body (kind 0) or the file path (kind 2).
    BrowserCode issue(std::int32_t kind, const std::string& url, const std::string& data, const std::string& cookie,
                      std::int32_t* request_id, RequestCallback callback, std::int32_t attempt,
                      std::int32_t http_status, std::int32_t network_code);
    BrowserCode start_request(std::int32_t kind, const std::string& url, const std::string& data,
                              const std::string& cookie, std::int32_t* request_id, RequestCallback callback);
    bool interim_header_block(std::int32_t http_status, const base::http::HttpHeaderMap& headers) const;

    boost::recursive_mutex _request_lock;
    std::map<std::int32_t, HttpRequestItem> _requests;
    boost::recursive_mutex _sniff_lock;
    std::map<std::int32_t, HttpSniffItem> _sniffs;
    boost::recursive_mutex _list_lock;
    std::set<std::string> _retry_urls;

    static std::atomic<std::int32_t> s_retry_interval;
};

}  // namespace httpengineadapter

extern base::SafeRefcountObject<httpengineadapter::HttpEngineAdapter> g_object_http_engine_adapter;
