#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/browser_code.h"
#include "base/http/http_task_callback.h"

namespace base {
namespace http {

// Addresses of the service's own hosts from an HTTP-DNS answer, turned into curl resolve
// entries. Any thread; domain_lock guards the address cache, ttl_lock the TTLs (taken
// after domain_lock, never before). No request is started and no blocking call is made
// while either lock is held.
class HttpDns : private boost::noncopyable, public boost::enable_shared_from_this<HttpDns> {
public:
    struct DefaultIpInfo {
        std::string ipv4;
        std::string ipv6;
        std::string ipv4_setting_key;
        std::string ipv6_setting_key;
    };
    using TickSource = boost::function<std::int64_t()>;

    HttpDns();
    virtual ~HttpDns();

    BrowserCode initialize();
    BrowserCode uninitialize();
    BrowserCode register_http_task_complete();
    BrowserCode unregister_http_task_complete();
    BrowserCode reset_domain_ip_cache();
    BrowserCode init_default_ip_list();
    BrowserCode enable_hook();
    bool is_enable_http_dns();
    bool get_enable_http_dns();
    bool is_httpdns_cache_expired(const std::string& host);
    // Sends the resolve request when none is pending and the last one ended a minute ago or
    // more. Runs on the network loop (where completions arrive); posted there from elsewhere.
    BrowserCode refresh_domain_ip_cache();
    BrowserCode on_get_domain_ip_complete(std::int32_t id, HttpTaskResult result, std::int32_t status,
                                          std::int32_t curl_result, std::int32_t local_code, const std::string& body);
    // Stores the hosts and addresses of a resolver answer; 0 when it named at least one host.
    BrowserCode parse_httpdns_info(const std::string& body, bool& stored);
    // Hands each known host's addresses to the local HTTPS service. The system resolver and
    // the send run on the disk loop, never on the network loop or under a lock.
    void notify_dns_ip_data();
    BrowserCode http_task_complete(std::int32_t status, std::int32_t curl_result, const std::string& url);
    void last_error_need_use_default_ip(const std::string& url, bool need);
    BrowserCode get_ip_by_http_dns(const std::string& url, std::string& resolve, std::string& ipv4,
                                   std::string& ipv6);
    BrowserCode get_ip_by_default(const std::string& host, std::string& ipv4, std::string& ipv6);

    // The resolver endpoint ("host" or "host:port"), the client's account there and the
    // service hosts it answers for. The construction reads them from the application
    // settings; the kernel's configuration may replace them before the first request.
    void configure(const std::string& dns_endpoint, const std::string& account_id, const std::string& account_secret,
                   const std::vector<std::string>& domains);
    // The resolver's URL for the given time (query signed with the account secret); empty
    // while no account is configured.
    std::string build_resolve_url(std::int64_t now_seconds) const;

    std::int32_t request_count() const { return _request_count.load(); }
    std::int64_t last_complete_tick() const { return _last_complete_tick.load(); }
    std::int32_t request_cookie() const { return _request_cookie.load(); }
    bool hook_enabled() const { return _hook_enabled.load(); }
    bool use_default_ip() const { return _use_default_ip.load(std::memory_order_acquire); }
    std::string reserved_ipv4();
    std::string reserved_ipv6();
    std::vector<std::string> domains();
    // Replaces the millisecond clock (platform tick count by default).
    void set_tick_source(const TickSource& source);

private:
    struct HostAddresses {
        std::string host;
        std::string ipv4;
        std::string ipv6;
        bool resolve = false;
    };

    std::int64_t now_tick();
    BrowserCode send_refresh();
    void send_dns_ip_data(const std::vector<HostAddresses>& hosts);

    boost::mutex _config_lock;  // reserved addresses, endpoint, account, domain list, clock
    std::string _reserved_ipv4;
    std::string _reserved_ipv6;
    std::atomic<std::int32_t> _request_count{0};
    std::atomic<std::int64_t> _last_complete_tick{0};
    std::string _dns_host;
    std::string _dns_endpoint;
    std::string _account_id;
    std::string _account_secret;
    std::vector<std::string> _domains;
    TickSource _tick_source;
    boost::recursive_mutex _ttl_lock;
    std::map<std::string, std::uint32_t> _domain_ttl;
    std::atomic<std::int32_t> _request_cookie{-1};
    boost::recursive_mutex _domain_lock;
    std::map<std::string, std::set<std::string>> _domain_ips;
    std::atomic<bool> _hook_enabled{false};
    std::map<std::string, DefaultIpInfo> _default_ips;  // under domain_lock
    std::atomic<bool> _use_default_ip{false};
};

// The engine's lookups for the web page bridge; 5 while the engine or its HttpDns is missing.
// A URL without an "http:" or "https:" scheme is taken as "http://" + the text.
BrowserCode get_ip_by_http_dns(const std::string& url, std::string& resolve, std::string& ipv4, std::string& ipv6);
BrowserCode get_ip_by_default(const std::string& host, std::string& ipv4, std::string& ipv6);

}  // namespace http
}  // namespace base
