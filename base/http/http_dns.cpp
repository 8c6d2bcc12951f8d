#include "base/http/http_dns.h"

#include <boost/algorithm/string.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/util/ptree_json.h"
#include "base/util/setting_accessors.h"
#include "base/util/url_parser.h"

namespace base {
namespace http {

BrowserCode HttpDns::initialize() {
    bool first = false;
    if (util::get_app_setting_value_by_key("system_limit", "http_dns_first_enable", first) == 0 && first) {
        _hook_enabled = true;
    }
    return 0;
}

BrowserCode HttpDns::uninitialize() {
    {
        boost::recursive_mutex::scoped_lock lock(_domain_lock);
        _domain_ips.clear();
    }
    boost::recursive_mutex::scoped_lock lock(_ttl_lock);
    _domain_ttl.clear();
    return 0;
}

bool HttpDns::is_enable_http_dns() {
    bool enabled = true;
    util::get_app_setting_value_by_key("system_limit", "http_dns_enable", enabled);
    return enabled;
}

bool HttpDns::get_enable_http_dns() {
    return !_hook_enabled && is_enable_http_dns();
}

BrowserCode HttpDns::enable_hook() {
    if (_hook_enabled) {
        return 2;
    }
    _hook_enabled = true;
    return 8;
}

BrowserCode HttpDns::parse_httpdns_info(const std::string& body, bool& stored) {
    stored = false;
    boost::property_tree::ptree tree = util::convert_string_to_ptree(body);
    auto data = tree.get_child_optional("data");
    if (!data) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "HttpDns::parse_speed_info exception[%s], reponse[%s]", "no data", "");
        return 1;
    }
    if (!BASE_CHECK(!data->empty())) {
        return 1;
    }
    for (const auto& member : *data) {
        const std::string host = boost::algorithm::to_lower_copy(member.first);
        if (host.empty()) {
            continue;
        }
        std::set<std::string> addresses;
        for (const char* family : {"ipv4", "ipv6"}) {
            auto entry = member.second.get_child_optional(family);
            if (!entry || entry->empty()) {
                continue;
            }
            const std::int64_t ttl = entry->get<std::int64_t>("ttl", 0);
            if (ttl != 0) {
                boost::recursive_mutex::scoped_lock lock(_ttl_lock);
                auto it = _domain_ttl.find(host);
                if (it == _domain_ttl.end() || static_cast<std::int64_t>(it->second) > ttl) {
                    _domain_ttl[host] = static_cast<std::uint32_t>(ttl);
                }
            }
            auto ips = entry->get_child_optional("ip");
            if (ips) {
                for (const auto& ip : *ips) {
                    addresses.insert(ip.second.get_value<std::string>());
                }
            }
        }
        if (!addresses.empty()) {
            boost::recursive_mutex::scoped_lock lock(_domain_lock);
            _domain_ips[host] = addresses;
            stored = true;
        }
    }
    return 0;
}

BrowserCode HttpDns::get_ip_by_http_dns(const std::string& url, std::string& resolve, std::string& ipv4,
                                        std::string& ipv6) {
    if (url.empty()) {
        return 7;
    }
    if (!is_enable_http_dns()) {
        return 2;
    }
    UrlParser parser;
    parser.parse(url);
    std::int32_t port = parser.port;
    if (port == 0) {
        if (parser.protocol == "http") {
            port = 80;
        } else if (parser.protocol == "https") {
            port = 443;
        } else {
            return 1;
        }
    }
    if (parser.host.empty()) {
        return 7;
    }
    const std::string host = boost::algorithm::to_lower_copy(parser.host);
    // Copy the addresses out; the entry is formed with no lock held.
    std::set<std::string> addresses;
    {
        boost::recursive_mutex::scoped_lock lock(_domain_lock);
        auto it = _domain_ips.find(host);
        if (it == _domain_ips.end()) {
            return 2;
        }
        addresses = it->second;
    }
    if (addresses.empty()) {
        return 0;
    }
    ipv4.clear();
    ipv6.clear();
    bool first_is_v6 = false;
    bool have_first = false;
    for (const std::string& address : addresses) {
        if (address.empty()) {
            continue;
        }
        const bool v6 = address.find(':') != std::string::npos;
        if (!have_first) {
            resolve = host + ":" + std::to_string(port) + ":" + address;
            (v6 ? ipv6 : ipv4) = address;
            first_is_v6 = v6;
            have_first = true;
        } else if (v6 != first_is_v6) {
            resolve += "," + address;
            (v6 ? ipv6 : ipv4) = address;
            break;
        }
    }
    return 0;
}

BrowserCode HttpDns::get_ip_by_default(const std::string& host, std::string&, std::string&) {
    internal_log(LOG_ERROR, BASE_LOG_TAGS, "HttpDns::get_ip_by_default, host_name[%s] not found",
                 boost::algorithm::to_lower_copy(host).c_str());
    return 2;
}

}  // namespace http
}  // namespace base
