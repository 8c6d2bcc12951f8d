#include "startupservice/base/http_dns.h"

#include <algorithm>
#include <cctype>

#include "base/util/inet_address.h"
#include "base/util/url_parser.h"

namespace base {
namespace http {
inline namespace service_build {  // names of its own: both builds can share a program

HttpDns::HttpDns(Options options) : _options(std::move(options)) {}

void HttpDns::set_domain_addresses(const std::string& host, std::set<std::string> addresses) {
    std::lock_guard<std::mutex> lock(_mutex);
    _table[host] = std::move(addresses);
}

void HttpDns::mark_refreshed() {
    std::lock_guard<std::mutex> lock(_mutex);
    _refreshed_at = _options.tick ? _options.tick() : 0;
}

bool HttpDns::is_httpdns_cache_expired() {
    const std::int64_t now = _options.tick ? _options.tick() : 0;
    return static_cast<std::int64_t>(_options.cache_lifetime_s) * 1000 < now - _refreshed_at;
}

StatusCode HttpDns::get_ip_by_http_dns(const std::string& url, std::string& entry) {
    if (url.empty()) return kStatusInvalid;
    UrlParser parts;
    parts.parse(url);
    int port = parts.port;
    if (port == 0) {
        if (parts.protocol == "http")
            port = 80;
        else if (parts.protocol == "https")
            port = 443;
        else
            return kStatusFailed;
    }
    if (parts.host.empty()) return kStatusInvalid;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        std::string host = parts.host;
        std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
        auto found = _table.find(host);
        if (found == _table.end()) return 2;
        const std::string prefix = host + ":" + std::to_string(port) + ":";
        if (!found->second.empty()) {
            std::string first;
            for (const std::string& address : found->second) {
                if (address.empty()) continue;
                if (first.empty()) {
                    first = address;
                    entry = prefix + address;
                } else if (util::curl_is_ipv6(address) != util::curl_is_ipv6(first)) {
                    entry += "," + address;
                    break;
                }
            }
        } else if (host == _options.server_host) {
            entry = prefix + _options.builtin_ipv4;
            if (!_options.builtin_ipv6.empty()) entry += "," + _options.builtin_ipv6;
        }
    }
    if (is_httpdns_cache_expired() && _options.refresh) _options.refresh();
    return kStatusOk;
}

}  // namespace service_build
}  // namespace http
}  // namespace base
