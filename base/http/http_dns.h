#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/browser_code.h"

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

private:
    boost::recursive_mutex _domain_lock;
    std::map<std::string, std::set<std::string>> _domain_ips;
    boost::recursive_mutex _ttl_lock;
    std::map<std::string, std::uint32_t> _domain_ttl;
    bool _hook_enabled = false;
};

}  // namespace http
}  // namespace base
