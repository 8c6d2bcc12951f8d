// The HTTP-DNS resolver's reply, stored into the address cache.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "base/http/http_dns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const boost::shared_ptr<base::http::HttpDns> dns = [] {
        auto made = boost::make_shared<base::http::HttpDns>();
        made->configure("https://dns.tolmeracumbrel.com/resolve", "1", "secret",
                        {"www.tolmeracumbrel.com", "files.tolmeracumbrel.com"});
        return made;
    }();
    const std::string body(reinterpret_cast<const char*>(data), size);
    bool stored = false;
    (void)dns->parse_httpdns_info(body, stored);
    std::string resolve, ipv4, ipv6;
    (void)dns->get_ip_by_http_dns("https://files.tolmeracumbrel.com/api/list", resolve, ipv4, ipv6);
    return 0;
}
