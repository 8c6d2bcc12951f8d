#include "startupservice/httpsservice/https_dns_manager.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include <boost/property_tree/ptree.hpp>

#include "base/util/ptree_json.h"
#include "startupservice/httpsservice/service_handoff.h"

namespace service {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

HttpsDnsManager& HttpsDnsManager::instance() {
    static HttpsDnsManager manager;
    return manager;
}

void HttpsDnsManager::update_dns_ip_data(const std::string& domain, const std::string& ip_v4,
                                         const std::string& ip_v6) {
    if (domain.empty()) return;
    std::string key = lower(domain);
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (!ip_v4.empty()) _ipv4[key] = ip_v4;
    if (!ip_v6.empty()) _ipv6[key] = ip_v6;
}

int HttpsDnsManager::get_ip_by_http_dns(const std::string& domain, std::string& ip_v4, std::string& ip_v6) {
    try {
        {
            std::string key = lower(domain);
            std::lock_guard<std::recursive_mutex> lock(_lock);
            auto a = _ipv4.find(key);
            if (a != _ipv4.end()) ip_v4 = a->second;
            auto b = _ipv6.find(key);
            if (b != _ipv6.end()) ip_v6 = b->second;
        }
        if (!ip_v4.empty() || !ip_v6.empty()) return 0;
        boost::property_tree::ptree message;
        message.put("type", "get_dns_ip");
        message.put("domain", domain);
        (void)send_message(base::util::convert_ptree_to_string(message));
        return 2;
    } catch (const std::exception&) {
        return 1;
    }
}

}  // namespace service
