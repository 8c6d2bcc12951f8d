#pragma once

// HTTP-DNS lookup as the bridge build carries it (never started in the bridge): one
// refresh time for the whole table, no enabled switch, one entry text of at most two
// addresses, one of each family.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "startupservice/base/status_code.h"

namespace base {
namespace http {
inline namespace service_build {  // names of its own: both builds can share a program

class HttpDns {
public:
    struct Options {
        std::string server_host;     // the HTTP-DNS server's own name
        std::string builtin_ipv4;    // its address when the table has none
        std::string builtin_ipv6;    // optional
        std::int32_t cache_lifetime_s = 300;
        std::function<std::int64_t()> tick;  // monotonic milliseconds
        std::function<void()> refresh;       // starts a refresh of the table
    };
    explicit HttpDns(Options options);

    void set_domain_addresses(const std::string& host, std::set<std::string> addresses);
    void mark_refreshed();
    bool is_httpdns_cache_expired();
    // 0 with entry "host:port:address[,address]" (left as it was when the host has no
    // address); 5 empty URL or host; 1 no port and a scheme other than http or https;
    // 2 host not in the table.
    StatusCode get_ip_by_http_dns(const std::string& url, std::string& entry);

private:
    Options _options;
    std::mutex _mutex;
    std::map<std::string, std::set<std::string>> _table;
    std::int64_t _refreshed_at = 0;
};

}  // namespace service_build
}  // namespace http
}  // namespace base
