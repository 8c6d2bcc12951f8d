#include "merrowsdk/base/http_dns.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <arpa/inet.h>

#include <boost/bind/bind.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/timer/clock.h"
#include "base/util/ptree_json.h"
#include "base/util/role_hosts.h"
#include "base/util/url_parser.h"
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/base/util.h"
#include "merrowsdk/utility/utility.h"

namespace base {
namespace http {
inline namespace engine {

namespace {

const char kHookName[] = "http_dns";
// Documentation address: no resolver answers there unless a setting names a real one.
const char kDefaultReservedIpv4[] = "203.0.113.53";
constexpr std::int64_t kRefreshGapMs = 60000;
constexpr std::int32_t kPauseAfter = 4;
constexpr std::int32_t kDefaultIntervalSeconds = 1200;
constexpr std::size_t kMaxReplyBytes = 1024 * 1024;
constexpr std::size_t kMaxAddressesPerHost = 64;
constexpr std::int32_t kRefreshStarting = -2;

// The service's own hosts, one per role: update, web, storage (API, data, upload, thumbnails,
// shares, feedback) and sign-in. The resolver's host joins them from its setting.
const char* const kCoveredHosts[] = {
    util::role_hosts::kUpdates, util::role_hosts::kWeb,    util::role_hosts::kFiles,
    util::role_hosts::kData,    util::role_hosts::kUpload, util::role_hosts::kThumbs,
    util::role_hosts::kShare,   util::role_hosts::kFeedback, util::role_hosts::kAccount,
};

std::string app_text(const char* section, const char* key) {
    std::string value;
    util::get_app_setting_value_by_key(section, key, value, false);
    return value;
}

bool is_ipv6(const std::string& text) {
    in6_addr address{};
    return !text.empty() && ::inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool is_network_failure_to_watch(std::int32_t code) {
    return code == 6 || code == 35 || code == 60;
}

}  // namespace

HttpDns::HttpDns(boost::weak_ptr<HttpEngine> engine)
    : _engine(std::move(engine)), _service_host(util::role_hosts::kDns), _service_host_name(util::role_hosts::kDns) {}

HttpDns::~HttpDns() = default;

BrowserCode HttpDns::initialize() {
    std::string ipv4 = app_text("application", "http_dns_reserved_address");
    const std::string ipv6 = app_text("application", "http_dns_v6_reserved_address");
    std::string host = app_text("application", "http_dns_host");
    if (ipv4.empty()) ipv4 = kDefaultReservedIpv4;
    if (host.empty()) host = util::role_hosts::kDns;
    {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        _reserved_ipv4 = ipv4;
        _reserved_ipv6 = ipv6;
        _service_host = host;
        // "host:port" names the host before the colon.
        _service_host_name = util::to_lower_utf8(host.substr(0, host.find(':')));
        _active = false;
    }
    _refresh_count = 0;
    register_http_task_complete();
    reset_domain_ip_cache();
    return 0;
}

BrowserCode HttpDns::uninitialize() {
    {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        _domain_cache.clear();
    }
    unregister_http_task_complete();
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _active = false;
    return 0;
}

BrowserCode HttpDns::register_http_task_complete() {
    const auto engine = _engine.lock();
    if (!MERROW_CHECK(engine)) {
        return 1;
    }
    // The hook holds the resolver weakly: the engine's hook table must not keep it alive.
    const boost::weak_ptr<HttpDns> weak = shared_from_this();
    engine->http_complete_register(kHookName, [weak](std::int32_t status, std::int32_t code, const std::string& url) {
        const auto self = weak.lock();
        return self ? self->http_task_complete(status, code, url) : 0;
    });
    return 0;
}

BrowserCode HttpDns::unregister_http_task_complete() {
    const auto engine = _engine.lock();
    if (!MERROW_CHECK(engine)) {
        return 1;
    }
    engine->http_complete_unregister(kHookName);
    return 0;
}

bool HttpDns::active() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    return _active;
}

std::string HttpDns::service_host() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    return _service_host;
}

bool HttpDns::get_enable_http_dns() {
    return active() && is_enable_http_dns();
}

std::int64_t HttpDns::since_last_refresh() const {
    return timer::steady_ms() - _last_refresh.load();
}

bool HttpDns::is_enable_http_dns() {
    bool enabled = true;
    util::get_app_setting_value_by_key("system_limit", "http_dns_enable", enabled);
    if (!enabled) {
        return false;
    }
    const std::int32_t count = _refresh_count.load();
    if (count < kPauseAfter) {
        return true;
    }
    std::int32_t interval = kDefaultIntervalSeconds;
    util::get_app_setting_value_by_key("system_limit", "http_dns_interval_seconds", interval);
    if (since_last_refresh() <= static_cast<std::int64_t>(interval) * count * 1000) {
        return false;
    }
    _refresh_count = 0;
    return true;
}

bool HttpDns::is_httpdns_cache_expired() {
    std::int32_t ttl = 0;
    {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        ttl = _ttl;
    }
    return !_refreshed.load() || since_last_refresh() > static_cast<std::int64_t>(ttl) * 1000;
}

bool HttpDns::is_covered(const std::string& host) const {
    return !host.empty() && _domain_cache.count(host) != 0;
}

BrowserCode HttpDns::reset_domain_ip_cache() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    for (const char* host : kCoveredHosts) {
        _domain_cache[host].clear();
    }
    if (!_service_host_name.empty()) {
        _domain_cache[_service_host_name].clear();
    }
    for (auto& entry : _domain_cache) {
        entry.second.clear();
    }
    return 0;
}

BrowserCode HttpDns::get_ip_by_http_dns(const std::string& url, std::string& entry) {
    if (url.empty()) {
        return 7;
    }
    UrlParser parser;
    parser.parse(url);
    int port = parser.port;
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
    const std::string host = util::to_lower_utf8(parser.host);
    {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        if (!is_covered(host)) {
            return 2;
        }
        const std::set<std::string>& addresses = _domain_cache[host];
        const std::string prefix = host + ":" + std::to_string(port) + ":";
        if (!addresses.empty()) {
            std::string first;
            for (const std::string& address : addresses) {
                if (address.empty()) continue;
                if (first.empty()) {
                    first = address;
                    entry = prefix + address;
                } else if (is_ipv6(address) != is_ipv6(first)) {
                    entry += "," + address;
                    break;
                }
            }
        } else if (host == _service_host_name) {
            entry = prefix + _reserved_ipv4;
            if (!_reserved_ipv6.empty()) entry += "," + _reserved_ipv6;
        }
    }
    // Outside the mutex: a refresh files a request with the engine.
    if (is_httpdns_cache_expired()) {
        refresh_domain_ip_cache();
    }
    return 0;
}

BrowserCode HttpDns::http_task_complete(std::int32_t, std::int32_t network_code, const std::string& url) {
    if (url.empty() || !is_network_failure_to_watch(network_code)) {
        return 0;
    }
    UrlParser parser;
    parser.parse(url);
    const std::string host = util::to_lower_utf8(parser.host);
    {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        if (_active || !is_covered(host)) {
            return 0;
        }
        _active = true;
    }
    internal_log(SDK_LOG_INFO, "HttpDns::http_task_complete active by network code [%d]", network_code);
    refresh_domain_ip_cache();
    return 0;
}

BrowserCode HttpDns::refresh_domain_ip_cache() {
    boost::recursive_mutex::scoped_lock refresh(_refresh_lock);
    if (_refresh_task_id.load() != -1 || (_refreshed.load() && since_last_refresh() < kRefreshGapMs)) {
        return 0;
    }
    const auto engine = _engine.lock();
    if (!MERROW_CHECK(engine)) {
        return 1;
    }
    const std::string url = "https://" + service_host() + "/v2/23?label=drev";
    std::string user_agent;
    std::string cookies;
    utility::engine::get_useragent_and_cookie(user_agent, cookies);
    if (!MERROW_CHECK(!user_agent.empty())) {
        return 1;
    }
    // The resolver needs no account: its request carries no cookie.
    HttpTaskCallback callback;
    callback.complete_with_text = boost::bind(&HttpDns::on_get_domain_ip_complete, shared_from_this(),
                                              boost::placeholders::_1, boost::placeholders::_2,
                                              boost::placeholders::_3, boost::placeholders::_4,
                                              boost::placeholders::_5, boost::placeholders::_6);
    // Marked before the request is filed: the request's own lookup of the resolver's host
    // finds a refresh under way and starts none.
    _refresh_task_id = kRefreshStarting;
    std::int32_t id = -1;
    if (engine->download_to_memory(url, "", {user_agent}, callback, &id) != 0) {
        _refresh_task_id = -1;
        if (id != -1) engine->cancel_request(id);
        return 1;
    }
    _refresh_task_id = id;
    return 0;
}

BrowserCode HttpDns::on_get_domain_ip_complete(std::int32_t id, HttpTaskResult result, std::int32_t,
                                               std::int32_t, std::int32_t, const std::string& reply) {
    boost::recursive_mutex::scoped_lock refresh(_refresh_lock);
    if (!MERROW_CHECK(id == _refresh_task_id.load())) {
        return 1;
    }
    _refresh_task_id = -1;
    _last_refresh = timer::steady_ms();
    _refreshed = true;
    bool parsed = false;
    BrowserCode code = 1;
    if (result == HTTP_TASK_RESULT_SUCCESS) {
        code = parse_httpdns_info(reply, parsed);
    } else if (result == HTTP_TASK_RESULT_FAILED) {
        boost::property_tree::ptree tree;
        std::string error;
        if (!util::read_json_bounded(reply, tree, &error)) {
            internal_log(SDK_LOG_TRACE, "HttpDns::on_get_domain_ip_complete exception[%s]", error.c_str());
        }
    }
    if (!parsed) {
        reset_domain_ip_cache();
    }
    ++_refresh_count;
    return code;
}

BrowserCode HttpDns::parse_httpdns_info(const std::string& reply, bool& parsed) {
    parsed = false;
    boost::property_tree::ptree tree;
    std::string error;
    util::JsonBounds bounds;
    bounds.max_bytes = kMaxReplyBytes;
    bounds.max_depth = 8;
    if (!util::read_json_bounded(reply, tree, &error, bounds)) {
        internal_log(SDK_LOG_TRACE, "HttpDns::parse_speed_info exception[%s]", error.c_str());
        return 1;
    }
    try {
        const boost::property_tree::ptree& data = tree.get_child("data");
        const int ttl = tree.get<int>("ttl");
        if (ttl <= 0) {
            return 0;
        }
        for (const auto& member : data) {
            const std::string host = util::to_lower_utf8(member.first);
            std::set<std::string> addresses;
            const auto ips = member.second.get_child_optional("ip");
            if (ips) {
                for (const auto& ip : *ips) {
                    if (addresses.size() >= kMaxAddressesPerHost) break;
                    addresses.insert(ip.second.get_value<std::string>());
                }
            }
            boost::recursive_mutex::scoped_lock lock(_mutex);
            if (!is_covered(host)) continue;
            _domain_cache[host].swap(addresses);
            _ttl = ttl;
            parsed = true;
        }
    } catch (const std::exception& e) {
        internal_log(SDK_LOG_TRACE, "HttpDns::parse_speed_info exception[%s]", e.what());
        return 1;
    }
    return 0;
}

}  // namespace engine
}  // namespace http
}  // namespace base
