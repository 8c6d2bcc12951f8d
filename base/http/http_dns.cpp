#include "base/http/http_dns.h"

#include <boost/algorithm/string.hpp>
#include <boost/property_tree/ptree.hpp>

#include <boost/bind/bind.hpp>

#include "base/http/http_engine.h"
#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/platform/platform_time.h"
#include "base/useragent_and_cookie.h"
#include "base/util/digest.h"
#include "base/util/ptree_json.h"
#include "base/util/setting_accessors.h"
#include "base/util/url_parser.h"

namespace base {
namespace http {

namespace {
const char kTag[] = "Cumbrel";
}  // namespace

void HttpDns::configure(const std::string& dns_host, const std::string& account_id,
                        const std::string& account_secret, const std::vector<std::string>& domains) {
    boost::recursive_mutex::scoped_lock lock(_domain_lock);
    _dns_host = boost::algorithm::to_lower_copy(dns_host);
    _account_id = account_id;
    _account_secret = account_secret;
    _domains.clear();
    for (const std::string& domain : domains) {
        _domains.push_back(boost::algorithm::to_lower_copy(domain));
    }
    reset_domain_ip_cache();
}

BrowserCode HttpDns::reset_domain_ip_cache() {
    {
        boost::recursive_mutex::scoped_lock lock(_domain_lock);
        for (const std::string& domain : _domains) {
            _domain_ips[domain].clear();
        }
    }
    boost::recursive_mutex::scoped_lock lock(_ttl_lock);
    _domain_ttl.clear();
    return 0;
}

bool HttpDns::is_httpdns_cache_expired(const std::string& host) {
    boost::recursive_mutex::scoped_lock lock(_ttl_lock);
    if (_domain_ttl.empty()) {
        return true;
    }
    auto it = _domain_ttl.find(host);
    if (it == _domain_ttl.end()) {
        return false;
    }
    return platform::get_tick_count() - _last_complete_tick.load() > static_cast<std::int64_t>(it->second) * 1000;
}

std::string HttpDns::build_resolve_url(std::int64_t now_seconds) const {
    const std::string t = std::to_string(now_seconds + 300);
    const std::string sign = util::md5(std::string(kTag) + "-" + _account_secret + "-" + t);
    return "https://" + _dns_host + "/v4/resolve?account_id=" + _account_id + "&tag=" + kTag + "&t=" + t +
           "&sign=" + sign;
}

BrowserCode HttpDns::refresh_domain_ip_cache() {
    if (_request_cookie.load() != -1 || platform::get_tick_count() - _last_complete_tick.load() < 60000) {
        return 0;
    }
    auto engine = utility::get_http_engine();
    if (!BASE_CHECK(engine) || !BASE_CHECK(!_dns_host.empty())) {
        return 1;
    }
    const std::string url = build_resolve_url(platform::get_current_time());
    std::string user_agent;
    std::string cookie;
    utility::get_useragent_and_cookie(user_agent, cookie);
    if (!BASE_CHECK(!user_agent.empty())) {
        return 1;
    }
    HttpTaskCallback callback;
    callback.complete_with_text =
        boost::bind(&HttpDns::on_get_domain_ip_complete, shared_from_this(), boost::placeholders::_1,
                    boost::placeholders::_2, boost::placeholders::_3, boost::placeholders::_4,
                    boost::placeholders::_5, boost::placeholders::_6);
    std::int32_t id = -1;
    // The id is stored before the completion can run: completions come on the network loop.
    _request_cookie.store(-2);
    if (engine->download_to_memory(url, cookie, {user_agent}, callback, &id) != 0) {
        _request_cookie.store(-1);
        return 0;
    }
    _request_cookie.store(id);
    return 0;
}

BrowserCode HttpDns::on_get_domain_ip_complete(std::int32_t id, HttpTaskResult result, std::int32_t,
                                               std::int32_t curl_result, std::int32_t, const std::string& body) {
    if (!BASE_CHECK(id == _request_cookie.load())) {
        return 1;
    }
    _request_cookie.store(-1);
    _last_complete_tick.store(platform::get_tick_count());
    bool stored = false;
    BrowserCode code = 1;
    if (result == HTTP_TASK_RESULT_SUCCESS) {
        code = parse_httpdns_info(body, stored);
    }
    _request_count.fetch_add(1);
    if (!stored) {
        (void)curl_result;
        reset_domain_ip_cache();
    }
    return code;
}

BrowserCode HttpDns::http_task_complete(std::int32_t, std::int32_t curl_result, const std::string& url) {
    if (url.empty() || _hook_enabled.load() || (curl_result != 6 && curl_result != 35 && curl_result != 60)) {
        return 0;
    }
    UrlParser parser;
    parser.parse(url);
    const std::string host = boost::algorithm::to_lower_copy(parser.host);
    bool listed = false;
    {
        boost::recursive_mutex::scoped_lock lock(_domain_lock);
        listed = _domain_ips.count(host) != 0;
    }
    if (listed) {
        auto self = shared_from_this();
        messageloop::post_network_task([self] { self->enable_hook(); });
        refresh_domain_ip_cache();
    }
    return 0;
}

BrowserCode HttpDns::initialize() {
    bool first = false;
    if (util::get_app_setting_value_by_key("system_limit", "http_dns_first_enable", first) == 0 && first) {
        _hook_enabled = true;
    }
    auto engine = utility::get_http_engine();
    if (engine) {
        engine->http_complete_register("http_dns",
                                       boost::bind(&HttpDns::http_task_complete, shared_from_this(),
                                                   boost::placeholders::_1, boost::placeholders::_2,
                                                   boost::placeholders::_3));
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
        if (is_httpdns_cache_expired(host)) {
            refresh_domain_ip_cache();
        }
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
    if (is_httpdns_cache_expired(host)) {
        refresh_domain_ip_cache();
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
