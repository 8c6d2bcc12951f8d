#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/browser_code.h"
#include "base/http/http_curl_easy_callback.h"
#include "base/http/http_engine_variant.h"
#include "base/http/http_task_callback.h"

namespace boost {
class thread;
}  // namespace boost

namespace base {
namespace timer {
class AsyncTimer;
}  // namespace timer
namespace http {

class HttpCurlCmd;
class HttpCurlTask;
class HttpDns;
class HttpMemoryBlock;
class HttpMemoryPool;

// The kernel's one asynchronous HTTP client. Requests may be made on any thread; every
// event of a request reaches its callback on the network loop, in the order its channel
// reported them. Transfers run on channel threads (at most four at once).
class HttpEngine : public boost::enable_shared_from_this<HttpEngine> {
public:
    enum TransState : std::int32_t {
        TRANS_STATE_ADDED = 0,
        TRANS_STATE_STARTED = 1,
        TRANS_STATE_CONNECTED = 2,
        TRANS_STATE_FINISHED = 3,
    };

    struct HttpTaskItem {
        bool receive_group = false;
        TransState state = TRANS_STATE_ADDED;
        HttpTaskCallback callback;
        boost::shared_ptr<HttpCurlTask> channel;
        boost::shared_ptr<HttpCurlCmd> command;
    };

    // While one lives on a channel thread, that thread's events are handed to the network
    // loop together when the last one ends.
    class EventHold {
    public:
        EventHold();
        ~EventHold();
        EventHold(const EventHold&) = delete;
        EventHold& operator=(const EventHold&) = delete;
    };

    using CompleteHook = boost::function<BrowserCode(std::int32_t, std::int32_t, const std::string&)>;
    // The host's request-signing functions (a sync engine's cookie protection): sign (URI,
    // cookies, text out, length out) answering 0 on success; release of the signed text;
    // non-zero when plain cookies may stay out of a request that carries the signature.
    using SignFcn = int (*)(const char*, const char*, char**, int*);
    using ReleaseFcn = void (*)(char*);
    using RemoveCookieFcn = int (*)();

    static constexpr std::size_t kMaxChannelThreads = 4;

    HttpEngine();
    virtual ~HttpEngine();
    HttpEngine(const HttpEngine&) = delete;
    HttpEngine& operator=(const HttpEngine&) = delete;

    // Before initialize: this instance's own resolver, proxy rule and cookie protection.
    void set_variant(const HttpEngineVariant& variant);
    BrowserCode initialize();
    BrowserCode sync_init();
    void uninitialize();

    // Requests.
    BrowserCode download_to_memory(const std::string& url, const std::string& cookie,
                                   const std::vector<std::string>& headers, const HttpTaskCallback& callback,
                                   std::int32_t* id);
    BrowserCode upload_memory(const std::string& url, const std::string& body, const std::string& cookie,
                              const std::vector<std::string>& headers, const HttpTaskCallback& callback,
                              std::int32_t* id);
    BrowserCode download_to_file(const std::string& url, std::int64_t offset, const std::string& cookie,
                                 const std::vector<std::string>& headers, const std::string& path,
                                 bool keep_partial, const HttpTaskCallback& callback, std::int32_t* id);
    BrowserCode async_upload(const std::string& url, std::int64_t length, const std::string& cookie,
                             const std::vector<std::string>& headers, std::int32_t connect_timeout,
                             std::int32_t total_timeout, const HttpTaskCallback& callback, std::int32_t* id);

    // Items and queries.
    std::int32_t alloc_cookie();
    BrowserCode add_trans_item(std::int32_t id, bool receive_group, const HttpTaskCallback& callback,
                               boost::shared_ptr<HttpCurlTask> channel, boost::shared_ptr<HttpCurlCmd> command);
    BrowserCode start_request(std::int32_t id);
    BrowserCode change_trans_item_state(std::int32_t id, TransState state);
    BrowserCode cancel_request(std::int32_t id);
    BrowserCode get_trans_item(std::int32_t id, HttpTaskItem& item);
    // The channel of a request that has not finished yet; 1 when there is none.
    BrowserCode get_live_channel(std::int32_t id, boost::shared_ptr<HttpCurlTask>& channel);
    BrowserCode get_response_header(std::int32_t id, const std::string& name, std::string& value);
    BrowserCode get_curl_info(std::int32_t id, int info, std::string& value);

    // Event entry points (channel threads) and their network-loop halves.
    BrowserCode on_connecting(std::int32_t id);
    BrowserCode on_header_arrived(std::int32_t id, std::int32_t status, HttpHeaderMap& headers);
    BrowserCode on_redirected(std::int32_t id, const std::string& url);
    BrowserCode on_http_task_complete(std::int32_t id, HttpTaskResult result, std::int32_t status,
                                      std::int32_t curl_result, std::int32_t local_code,
                                      boost::shared_ptr<HttpMemoryBlock> body);
    BrowserCode on_notify_connecting(std::int32_t id);
    BrowserCode on_notify_header_arrived(std::int32_t id, std::int32_t status, const HttpHeaderMap& headers);
    BrowserCode on_notify_redirected(std::int32_t id, const std::string& url);
    BrowserCode on_notify_http_task_complete(std::int32_t id, HttpTaskResult result, std::int32_t status,
                                             std::int32_t curl_result, std::int32_t local_code,
                                             boost::shared_ptr<HttpMemoryBlock> body);

    // Memory.
    BrowserCode alloc(std::uint32_t size, boost::shared_ptr<HttpMemoryBlock>& block);
    BrowserCode unalloc(std::uint32_t capacity);
    BrowserCode transform_string_to_http_memory_block(const std::string& text,
                                                      boost::shared_ptr<HttpMemoryBlock>& block);
    BrowserCode transform_http_memory_block_to_string(const boost::shared_ptr<HttpMemoryBlock>& block,
                                                      std::string& text);
    std::int32_t get_debug_level() const { return _debug_level; }
    boost::shared_ptr<HttpMemoryPool> memory_pool() const { return _pool; }

    // Channels and housekeeping.
    boost::shared_ptr<HttpCurlTask> get_curl_task(const std::string& url);
    BrowserCode predefine(const std::string& host, std::int32_t port);
    BrowserCode add_cmd_to_task(boost::shared_ptr<HttpCurlCmd> cmd, boost::shared_ptr<HttpCurlTask> channel);
    BrowserCode check_curl_task_run(boost::shared_ptr<HttpCurlTask> channel);
    BrowserCode add_retry_curl_task(boost::shared_ptr<HttpCurlTask> channel);
    BrowserCode work(boost::shared_ptr<HttpCurlTask> channel);
    BrowserCode destroy_task();
    BrowserCode init_curl_easy_callback(HttpCurlEasyCallback& callback);
    BrowserCode start_check_free_resource_timer();
    BrowserCode stop_check_free_resource_timer();
    BrowserCode start_check_retry_curl_task_timer();
    BrowserCode stop_check_retry_curl_task_timer();
    BrowserCode on_check_free_resource_timer();
    BrowserCode on_check_retry_curl_task_timer();
    BrowserCode check_free_resource_network_thread();
    BrowserCode check_retry_curl_task_timer_network_thread();
    std::size_t channel_thread_count();

    // Speed limits, time-outs, proxy.
    BrowserCode set_total_send_speed(std::int64_t bytes_per_second);
    BrowserCode set_total_recv_speed(std::int64_t bytes_per_second);
    BrowserCode check_speed_limit();
    BrowserCode get_total_send_speed(std::int64_t* out);
    BrowserCode get_channel_send_speed(std::int64_t* out);
    BrowserCode get_total_recv_speed(std::int64_t* out);
    BrowserCode get_channel_recv_speed(std::int64_t* out);
    BrowserCode set_timeout(std::int32_t connect_timeout, std::int32_t idle_timeout, std::int32_t idle_wait_ms);
    BrowserCode set_operation_timeout(boost::shared_ptr<HttpCurlTask> channel);
    BrowserCode set_channel_timeout(std::int32_t id, std::int32_t seconds);
    BrowserCode set_proxy(std::int32_t type, const std::string& host, std::int32_t port, const std::string& user,
                          const std::string& password);
    BrowserCode set_proxy(boost::shared_ptr<HttpCurlTask> channel);
    BrowserCode get_proxy(std::int32_t& type, std::string& host, std::int32_t& port, std::string& user,
                          std::string& password);
    void get_timeout(std::int32_t& connect_timeout, std::int32_t& idle_timeout, std::int32_t& idle_wait_ms) const;

    // Set-Cookie cache, completion hooks, HTTP-DNS forwarding.
    BrowserCode on_set_cookie_arrived(const std::string& value, const std::string& url);
    static BrowserCode add_setcookie_to_cookie(const std::string& cookie, std::string& out);
    static BrowserCode get_cache_cookie(const std::string& name, std::string& out);
    // Forgets every cached Set-Cookie value (at logout).
    static void clear_set_cookie_cache();
    // Only responses of these host suffixes fill the Set-Cookie cache.
    static void set_cookie_hosts(const std::vector<std::string>& host_suffixes);
    void http_complete_register(const std::string& name, const CompleteHook& hook);
    void http_complete_unregister(const std::string& name);
    BrowserCode get_ip_by_http_dns(const std::string& url, std::string& resolve, std::string& ipv4,
                                   std::string& ipv6);
    BrowserCode get_ip_by_default(const std::string& host, std::string& ipv4, std::string& ipv6);
    BrowserCode add_sec_init_elaspsed_item(std::int64_t milliseconds);
    boost::shared_ptr<HttpDns> http_dns() const { return _http_dns; }
    // The variant's resolver; empty for the kernel's instance.
    boost::shared_ptr<HttpResolver> resolver() const { return _resolver; }

    // Cookie protection by host functions. All three or nothing: 1 and the stored set kept.
    BrowserCode set_http_sec_fcn(SignFcn sign, ReleaseFcn release, RemoveCookieFcn remove);
    // The signed text of a request's path and query with its cookies; empty on any failure.
    std::string encrypt_uri(const std::string& uri, const std::string& cookies);
    // The removal switch's answer; 0 while none is stored.
    std::int32_t check_enable_remove_cookie_fcn();

private:
    BrowserCode make_request(const std::string& url, const std::string& cookie, bool receive_group,
                             const boost::function<boost::shared_ptr<HttpCurlCmd>(std::int32_t, const std::string&)>&
                                 make_command,
                             const HttpTaskCallback& callback, std::int32_t* id);
    void remove_current_thread();
    void finish_open_requests();
    // One event of a channel, as plain data: queuing it allocates nothing of its own.
    struct ChannelEvent {
        enum Kind { CONNECTING, HEADER, REDIRECT, COMPLETE };
        Kind kind = CONNECTING;
        std::int32_t id = 0;
        HttpTaskResult result = HTTP_TASK_RESULT_SUCCESS;
        std::int32_t status = 0;
        std::int32_t curl_result = 0;
        std::int32_t local_code = 0;
        boost::shared_ptr<HttpMemoryBlock> body;
        boost::shared_ptr<HttpHeaderMap> headers;
        std::string url;
    };

    // Channel events wait in one queue drained by one network-loop job: a busy channel
    // wakes the loop once per batch, not once per event. Order is kept.
    void queue_event(ChannelEvent&& event);
    void drain_events();

    boost::shared_ptr<HttpMemoryPool> _pool;
    std::map<std::uint64_t, boost::shared_ptr<HttpCurlTask>> _channels;
    boost::shared_ptr<HttpCurlTask> _default_channel;
    boost::shared_ptr<HttpDns> _http_dns;
    HttpEngineVariant _variant;
    boost::shared_ptr<HttpResolver> _resolver;
    boost::mutex _sec_lock;  // the three host functions change together
    SignFcn _sign_fcn = nullptr;
    ReleaseFcn _release_fcn = nullptr;
    RemoveCookieFcn _remove_cookie_fcn = nullptr;
    boost::recursive_mutex _item_lock;
    std::map<std::int32_t, HttpTaskItem> _items;
    std::set<boost::shared_ptr<HttpCurlTask>> _parked;
    std::uint32_t _last_id = 1;
    std::int64_t _total_recv = 0;
    std::int64_t _channel_recv = 0;
    std::int64_t _total_send = 0;
    std::int64_t _channel_send = 0;
    std::int32_t _connect_timeout = 12;
    std::int32_t _idle_timeout = 36;
    std::int32_t _idle_wait = 30000;
    std::int32_t _debug_level = 0;
    boost::shared_ptr<timer::AsyncTimer> _free_timer;
    boost::shared_ptr<timer::AsyncTimer> _retry_timer;
    bool _retry_armed = false;
    boost::recursive_mutex _thread_lock;
    std::vector<boost::shared_ptr<boost::thread>> _threads;
    std::int32_t _proxy_type = 0;
    std::string _proxy_host;
    std::string _proxy_user;
    std::string _proxy_password;
    std::int32_t _proxy_port = 0;
    using HookTable = std::map<std::string, CompleteHook>;
    boost::recursive_mutex _hook_lock;
    boost::shared_ptr<const HookTable> _hooks;  // replaced whole under the lock, never changed
    bool _stopped = false;
    boost::mutex _event_lock;
    std::vector<ChannelEvent> _events;
    std::vector<ChannelEvent> _drained;  // network loop only
    bool _drain_posted = false;
    bool _closed = false;  // after shutdown; channel events are dropped
    boost::recursive_mutex _deliver_lock;  // one deliverer of events at a time
};

std::uint64_t get_hash_code(const std::string& host, std::int32_t port);

}  // namespace http
}  // namespace base

namespace utility {
// The process's HTTP engine; empty before start-up and after shutdown.
boost::shared_ptr<base::http::HttpEngine> get_http_engine();
}  // namespace utility

// The holder of the process's engine.
#include "base/safe_refcount_object.h"
extern base::SafeRefcountObject<base::http::HttpEngine> g_object_http_engine;
