#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/weak_ptr.hpp>

// The base library's engine header first: it names its own HttpDns, which this one must not meet
// before that declaration.
#include "base/http/http_engine.h"
#include "base/http/http_resolver.h"
#include "base/http/http_task_callback.h"

namespace base {
namespace http {
inline namespace engine {

// The engine's HTTP-DNS. Once a request to one of the service's own hosts fails to resolve
// (6) or to connect securely (35, 60), the hosts' addresses come from the service's resolver
// and every request to a covered host is sent with a resolve entry from that cache. Any
// thread: the cache, its ttl and the activation test run under the mutex; the refresh
// counter, refresh time and refresh task are atomics. No request starts under the mutex.
class HttpDns : public HttpResolver, public boost::enable_shared_from_this<HttpDns> {
public:
    explicit HttpDns(boost::weak_ptr<HttpEngine> engine);
    ~HttpDns() override;
    HttpDns(const HttpDns&) = delete;
    HttpDns& operator=(const HttpDns&) = delete;

    // Reads the configuration, clears the counter and the active flag, registers the hook
    // and resets the cache; 0.
    BrowserCode initialize() override;
    BrowserCode uninitialize() override;
    bool get_enable_http_dns() override;
    BrowserCode get_resolve_entry(const std::string& url, std::string& entry) override {
        return get_ip_by_http_dns(url, entry);
    }

    BrowserCode register_http_task_complete();
    BrowserCode unregister_http_task_complete();
    // The setting and the pause after four refreshes (I × counter seconds).
    bool is_enable_http_dns();
    bool is_httpdns_cache_expired();
    // 0 for a covered host (the entry may stay empty), 2 not covered, 1 a scheme without a
    // default port, 7 an empty URL or host.
    BrowserCode get_ip_by_http_dns(const std::string& url, std::string& entry);
    // 0 when a refresh was started or is not due; 1 when a prerequisite is missing.
    BrowserCode refresh_domain_ip_cache();
    BrowserCode reset_domain_ip_cache();
    // 0, or 1 for a reply that cannot be read; parsed when a covered host got its addresses.
    BrowserCode parse_httpdns_info(const std::string& reply, bool& parsed);
    // The completion hook: activation by a covered host's failure.
    BrowserCode http_task_complete(std::int32_t status, std::int32_t network_code, const std::string& url);
    BrowserCode on_get_domain_ip_complete(std::int32_t id, HttpTaskResult result, std::int32_t status,
                                          std::int32_t network_code, std::int32_t local_code,
                                          const std::string& reply);

    bool active();
    std::int32_t refresh_count() const { return _refresh_count.load(); }
    std::int32_t refresh_task_id() const { return _refresh_task_id.load(); }
    std::string service_host();

private:
    bool is_covered(const std::string& host) const;  // the mutex is held
    std::int64_t since_last_refresh() const;

    const boost::weak_ptr<HttpEngine> _engine;
    std::string _reserved_ipv4;
    std::string _reserved_ipv6;
    std::atomic<std::int32_t> _refresh_count{0};
    std::atomic<std::int64_t> _last_refresh{0};
    std::atomic<bool> _refreshed{false};  // until the first refresh ends, none is "recent"
    std::string _service_host;            // "host" or "host:port"
    std::string _service_host_name;       // its host, lower case
    mutable boost::recursive_mutex _mutex;
    std::int32_t _ttl = 0;
    std::atomic<std::int32_t> _refresh_task_id{-1};
    // A refresh being filed and its completion take this in turn: the completion never
    // runs before its task id is stored.
    boost::recursive_mutex _refresh_lock;
    std::map<std::string, std::set<std::string>> _domain_cache;
    bool _active = false;
};

}  // namespace engine
}  // namespace http
}  // namespace base
