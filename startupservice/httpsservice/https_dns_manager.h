#pragma once

// Domain table for DNS-over-HTTPS answers, filled by the main application. A domain the
// table does not know is asked of the main application and answered empty for now.

#include <map>
#include <mutex>
#include <string>

namespace service {

class HttpsDnsManager {
public:
    static HttpsDnsManager& instance();

    // Empty texts leave the existing entry alone; an empty domain changes nothing.
    void update_dns_ip_data(const std::string& domain, const std::string& ip_v4, const std::string& ip_v6);
    // 0 found; 2 not in the table (a "get_dns_ip" request went to the main application); 1 error.
    int get_ip_by_http_dns(const std::string& domain, std::string& ip_v4, std::string& ip_v6);

private:
    std::recursive_mutex _lock;
    std::map<std::string, std::string> _ipv4;
    std::map<std::string, std::string> _ipv6;
};

}  // namespace service
