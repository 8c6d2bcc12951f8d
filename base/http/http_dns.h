#pragma once

#include <atomic>
#include <cstdint>
#include <vector>
#include <map>
#include <set>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/browser_code.h"
#include "base/http/http_task_callback.h"

namespace base {
namespace http {

// Addresses of the service's own hosts from an HTTP-DNS answer, turned into curl resolve
// entries. Any thread; domain_lock guards the address cache.
class HttpDns : private boost::noncopyable, public boost::enable_shared_from_this<HttpDns> {
public:
    HttpDns() = default;
    virtual ~HttpDns() = default;

    BrowserCode initialize();
    BrowserCode uninitialize();
    bool is_enable_http_dns();
    bool get_enable_http_dns();
    BrowserCode enable_hook();
    // Stores the hosts and addresses of a resolver answer; 0 when it named at least one host.
    BrowserCode parse_httpdns_info(const std::string& body, bool& stored);
    BrowserCode get_ip_by_http_dns(const std::string& url, std::string& resolve, std::string& ipv4,
                                   std::string& ipv6);
    BrowserCode get_ip_by_default(const std::string& host, std::string& ipv4, std::string& ipv6);

    // The resolver endpoint, the client's account there and the service hosts it answers
    // for; given by the kernel's configuration before the first request.
    void configure(const std::string& dns_host, const std::string& account_id, const std::string& account_secret,
                   const std::vector<std::string>& domains);
    BrowserCode refresh_domain_ip_cache();
    BrowserCode on_get_domain_ip_complete(std::int32_t id, HttpTaskResult result, std::int32_t status,
                                          std::int32_t curl_result, std::int32_t local_code, const std::string& body);
    BrowserCode http_task_complete(std::int32_t status, std::int32_t curl_result, const std::string& url);
    BrowserCode reset_domain_ip_cache();
    bool is_httpdns_cache_expired(const std::string& host);
    std::int32_t request_count() const { return _request_count.load(); }
    bool hook_enabled() const { return _hook_enabled; }
    // The resolver's URL for the current time (query signed with the account secret).
    std::string build_resolve_url(std::int64_t now_seconds) const;

private:
    boost::recursive_mutex _domain_lock;
    std::map<std::string, std::set<std::string>> _domain_ips;
    boost::recursive_mutex _ttl_lock;
    std::map<std::string, std::uint32_t> _domain_ttl;
    std::atomic<bool> _hook_enabled{false};
    std::string _dns_host;
    std::string _account_id;
    std::string _account_secret;
    std::vector<std::string> _domains;
    std::atomic<std::int32_t> _request_cookie{-1};
    std::atomic<std::int32_t> _request_count{0};
    std::atomic<std::int64_t> _last_complete_tick{0};
};

}  // namespace http
}  // namespace base
