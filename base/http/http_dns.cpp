#include "base/http/http_dns.h"

#include <sstream>
#include <stdexcept>

#include <boost/algorithm/string.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/bind/bind.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/http/http_engine.h"
#include "base/internal_log.h"
#include "base/ipc_message_manager.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/platform/file_text_helpers.h"
#include "base/platform/platform_time.h"
#include "base/useragent_and_cookie.h"
#include "base/util/digest.h"
#include "base/util/inet_address.h"
#include "base/util/ptree_json.h"
#include "base/util/role_hosts.h"
#include "base/util/setting_accessors.h"
#include "base/util/url_parser.h"

namespace base {
namespace http {

namespace {

const char kTag[] = "Cumbrel";
const char* const kDefaultDnsHost = util::role_hosts::kDns;
const char kDefaultReservedIpv4[] = "203.0.113.53";
const char* const kLoginHost = util::role_hosts::kAccount;
const char* const kWebHost = util::role_hosts::kWeb;
constexpr std::int64_t kRefreshGapMs = 60000;
constexpr std::int32_t kBackOffAfter = 4;
constexpr std::int32_t kNoRequest = -1;
constexpr std::int32_t kRequestStarting = -2;

// One host per role of the service: only membership matters.
const char* const kDomains[] = {
    kDefaultDnsHost,
    kLoginHost,
    kWebHost,
    util::role_hosts::kUpdates,
    util::role_hosts::kFiles,
    util::role_hosts::kData,
    util::role_hosts::kUpload,
    util::role_hosts::kThumbs,
    util::role_hosts::kShare,
    util::role_hosts::kFeedback,
    util::role_hosts::kGames,
};

std::string lower(const std::string& text) {
    return boost::algorithm::to_lower_copy(text);
}

std::string host_of(const std::string& url) {
    UrlParser parser;
    parser.parse(url);
    return lower(parser.host);
}

std::string app_text(const char* section, const std::string& key) {
    std::string value;
    util::get_app_setting_value_by_key(section, key, value);
    return value;
}

bool app_bool(const char* section, const char* key, bool fallback) {
    bool value = fallback;
    util::get_app_setting_value_by_key(section, key, value);
    return value;
}

// Response bodies reach the log only when the engine's debug level asks for them.
std::string body_for_log(const std::string& body) {
    auto engine = utility::get_http_engine();
    return engine && engine->get_debug_level() > 0 ? body : std::string();
}

bool on_network_loop() {
    auto manager = messageloop::message_loop_manager();
    auto ios = manager ? manager->get_network_ios() : nullptr;
    return ios && ios->get_executor().running_in_this_thread();
}

}  // namespace

HttpDns::HttpDns() {
    std::vector<std::string> domains(std::begin(kDomains), std::end(kDomains));
    std::string endpoint = app_text("application", "http_dns_host");
    configure(endpoint.empty() ? std::string(kDefaultDnsHost) : endpoint, app_text("application", "http_dns_account_id"),
              app_text("application", "http_dns_account_secret"), domains);
}

HttpDns::~HttpDns() = default;

void HttpDns::configure(const std::string& dns_endpoint, const std::string& account_id,
                        const std::string& account_secret, const std::vector<std::string>& domains) {
    {
        boost::mutex::scoped_lock lock(_config_lock);
        _dns_endpoint = lower(dns_endpoint);
        _dns_host = _dns_endpoint.substr(0, _dns_endpoint.find(':'));
        _account_id = account_id;
        _account_secret = account_secret;
        _domains.clear();
        for (const std::string& domain : domains) {
            _domains.push_back(lower(domain));
        }
    }
    {
        // Another host list: what was known of the old one no longer applies.
        boost::recursive_mutex::scoped_lock lock(_domain_lock);
        _domain_ips.clear();
    }
    reset_domain_ip_cache();
}

std::vector<std::string> HttpDns::domains() {
    boost::mutex::scoped_lock lock(_config_lock);
    return _domains;
}

std::string HttpDns::reserved_ipv4() {
    boost::mutex::scoped_lock lock(_config_lock);
    return _reserved_ipv4;
}

std::string HttpDns::reserved_ipv6() {
    boost::mutex::scoped_lock lock(_config_lock);
    return _reserved_ipv6;
}

void HttpDns::set_tick_source(const TickSource& source) {
    boost::mutex::scoped_lock lock(_config_lock);
    _tick_source = source;
}

std::int64_t HttpDns::now_tick() {
    TickSource source;
    {
        boost::mutex::scoped_lock lock(_config_lock);
        source = _tick_source;
    }
    return source ? source() : platform::get_tick_count();
}

BrowserCode HttpDns::initialize() {
    std::string ipv4 = app_text("application", "http_dns_reserved_address");
    std::string ipv6 = app_text("application", "http_dns_v6_reserved_address");
    {
        boost::mutex::scoped_lock lock(_config_lock);
        _reserved_ipv4 = ipv4.empty() ? std::string(kDefaultReservedIpv4) : ipv4;
        _reserved_ipv6 = ipv6;
    }
    _request_count.store(0);
    _last_complete_tick.store(0);
    (void)register_http_task_complete();
    (void)reset_domain_ip_cache();
    (void)init_default_ip_list();
    if (app_bool("system_limit", "http_dns_first_enable", false)) {
        _hook_enabled.store(true);
    }
    return 0;
}

BrowserCode HttpDns::uninitialize() {
    {
        boost::recursive_mutex::scoped_lock lock(_domain_lock);
        _domain_ips.clear();
    }
    {
        boost::recursive_mutex::scoped_lock lock(_ttl_lock);
        _domain_ttl.clear();
    }
    // At shutdown the engine is already out of its holder and drops every hook itself.
    if (utility::get_http_engine()) {
        (void)unregister_http_task_complete();
    }
    return 0;
}

BrowserCode HttpDns::register_http_task_complete() {
    auto engine = utility::get_http_engine();
    if (!BASE_CHECK(engine)) {
        return 1;
    }
    engine->http_complete_register("http_dns", boost::bind(&HttpDns::http_task_complete, shared_from_this(),
                                                           boost::placeholders::_1, boost::placeholders::_2,
                                                           boost::placeholders::_3));
    return 0;
}

BrowserCode HttpDns::unregister_http_task_complete() {
    auto engine = utility::get_http_engine();
    if (!BASE_CHECK(engine)) {
        return 1;
    }
    engine->http_complete_unregister("http_dns");
    return 0;
}

BrowserCode HttpDns::reset_domain_ip_cache() {
    const std::vector<std::string> listed = domains();
    {
        boost::recursive_mutex::scoped_lock lock(_domain_lock);
        for (const std::string& domain : listed) {
            _domain_ips[domain].clear();
        }
    }
    boost::recursive_mutex::scoped_lock lock(_ttl_lock);
    _domain_ttl.clear();
    return 0;
}

BrowserCode HttpDns::init_default_ip_list() {
    boost::recursive_mutex::scoped_lock lock(_domain_lock);
    _default_ips[kLoginHost] = DefaultIpInfo{"203.0.113.10", "2001:0db8:0000:0000:0000:0000:0000:000a",
                                             "passport_default_reserved_address",
                                             "passport_default_v6_reserved_address"};
    _default_ips[kWebHost] = DefaultIpInfo{"203.0.113.20", "2001:0db8:0000:0000:0000:0000:0000:0014",
                                           "drev_default_reserved_address", "drev_default_v6_reserved_address"};
    return 0;
}

BrowserCode HttpDns::enable_hook() {
    bool expected = false;
    return _hook_enabled.compare_exchange_strong(expected, true) ? 8 : 2;
}

bool HttpDns::is_enable_http_dns() {
    if (!app_bool("system_limit", "http_dns_enable", true)) {
        return false;
    }
    if (!app_bool("system_limit", "http_dns_req_count_enable", false)) {
        return true;
    }
    const std::int32_t count = _request_count.load();
    if (count < kBackOffAfter) {
        return true;
    }
    std::int32_t interval = 1200;
    util::get_app_setting_value_by_key("system_limit", "http_dns_interval_seconds", interval);
    const std::int64_t window = static_cast<std::int64_t>(interval) * count * 1000;
    if (now_tick() - _last_complete_tick.load() > window) {
        _request_count.store(0);
        return true;
    }
    return false;
}

bool HttpDns::get_enable_http_dns() {
    return !_hook_enabled.load() && is_enable_http_dns();
}

bool HttpDns::is_httpdns_cache_expired(const std::string& host) {
    const std::int64_t now = now_tick();
    boost::recursive_mutex::scoped_lock lock(_ttl_lock);
    if (_domain_ttl.empty()) {
        return true;
    }
    auto it = _domain_ttl.find(host);
    if (it == _domain_ttl.end()) {
        return false;
    }
    return now - _last_complete_tick.load() > static_cast<std::int64_t>(it->second) * 1000;
}

std::string HttpDns::build_resolve_url(std::int64_t now_seconds) const {
    auto* self = const_cast<HttpDns*>(this);
    boost::mutex::scoped_lock lock(self->_config_lock);
    if (_dns_endpoint.empty() || _account_id.empty() || _account_secret.empty()) {
        return std::string();
    }
    const std::string t = std::to_string(now_seconds + 300);
    const std::string sign = util::md5(std::string(kTag) + "-" + _account_secret + "-" + t);
    return "https://" + _dns_endpoint + "/v4/resolve?account_id=" + _account_id + "&tag=" + kTag + "&t=" + t +
           "&sign=" + sign;
}

BrowserCode HttpDns::refresh_domain_ip_cache() {
    if (_request_cookie.load() != kNoRequest || now_tick() - _last_complete_tick.load() < kRefreshGapMs) {
        return 0;
    }
    if (!BASE_CHECK(utility::get_http_engine())) {
        return 1;
    }
    std::string user_agent;
    std::string cookie;
    utility::get_useragent_and_cookie(user_agent, cookie);
    if (!BASE_CHECK(!build_resolve_url(platform::get_current_time()).empty()) || !BASE_CHECK(!user_agent.empty())) {
        return 1;
    }
    if (on_network_loop()) {
        return send_refresh();
    }
    // Completions arrive on the network loop: the request is made there, so its id is
    // stored before its completion can be seen.
    auto self = shared_from_this();
    messageloop::post_network_task([self] { (void)self->send_refresh(); });
    return 0;
}

BrowserCode HttpDns::send_refresh() {
    std::int32_t expected = kNoRequest;
    if (now_tick() - _last_complete_tick.load() < kRefreshGapMs ||
        !_request_cookie.compare_exchange_strong(expected, kRequestStarting)) {
        return 0;
    }
    auto engine = utility::get_http_engine();
    const std::string url = build_resolve_url(platform::get_current_time());
    std::string user_agent;
    std::string cookie;
    utility::get_useragent_and_cookie(user_agent, cookie);
    if (!BASE_CHECK(engine) || !BASE_CHECK(!url.empty()) || !BASE_CHECK(!user_agent.empty())) {
        _request_cookie.store(kNoRequest);
        return 1;
    }
    HttpTaskCallback callback;
    callback.complete_with_text =
        boost::bind(&HttpDns::on_get_domain_ip_complete, shared_from_this(), boost::placeholders::_1,
                    boost::placeholders::_2, boost::placeholders::_3, boost::placeholders::_4,
                    boost::placeholders::_5, boost::placeholders::_6);
    std::int32_t id = kNoRequest;
    if (engine->download_to_memory(url, cookie, {user_agent}, callback, &id) != 0) {
        // No completion comes for a request the engine refused.
        _request_cookie.store(kNoRequest);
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
    _request_cookie.store(kNoRequest);
    _last_complete_tick.store(now_tick());
    bool stored = false;
    BrowserCode code = 1;
    if (result == HTTP_TASK_RESULT_SUCCESS) {
        code = parse_httpdns_info(body, stored);
    } else if (result == HTTP_TASK_RESULT_FAILED) {
        try {
            boost::property_tree::ptree tree;
            std::string reason;
            if (!util::read_json_bounded(body, tree, &reason)) throw std::invalid_argument(reason);
            (void)tree.get<std::int32_t>("error_code");
        } catch (const std::exception& e) {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS, "HttpDns::on_get_domain_ip_complete exception[%s]", e.what());
        }
    }
    if (!stored) {
        if (curl_result == 28) {
            boost::mutex::scoped_lock lock(_config_lock);
            _reserved_ipv6.clear();
        }
        reset_domain_ip_cache();
    }
    _request_count.fetch_add(1);
    return code;
}

BrowserCode HttpDns::parse_httpdns_info(const std::string& body, bool& stored) {
    stored = false;
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "httpdns response[%s]", body_for_log(body).c_str());
    boost::property_tree::ptree data;
    try {
        boost::property_tree::ptree tree;
        std::string reason;
        if (!util::read_json_bounded(body, tree, &reason)) throw std::invalid_argument(reason);
        data = tree.get_child("data");
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "HttpDns::parse_speed_info exception[%s], reponse[%s]", e.what(),
                     body_for_log(body).c_str());
        return 1;
    }
    if (!BASE_CHECK(!data.empty())) {
        return 1;
    }
    reset_domain_ip_cache();
    for (const auto& member : data) {
        const std::string host = lower(member.first);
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
                if (it == _domain_ttl.end() ||
                    static_cast<std::int32_t>(ttl) < static_cast<std::int32_t>(it->second)) {
                    _domain_ttl[host] = static_cast<std::uint32_t>(ttl);
                }
            }
            const std::string msg = entry->get<std::string>("msg", "ok");
            if (msg != "ok") {
                internal_log(LOG_ERROR, BASE_LOG_TAGS,
                             std::string(family) == "ipv4"
                                 ? "parse_httpdns_info error, field_name[%s_ipv4], error_msg:[%s]"
                                 : "parse_httpdns_info error, field_name[%s_ipv6], error_msg:[%s]",
                             host.c_str(), msg.c_str());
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
    notify_dns_ip_data();
    return 0;
}

void HttpDns::notify_dns_ip_data() {
    if (!app_bool("system_limit", "enable_process_webview_dns", true)) {
        return;
    }
    std::vector<HostAddresses> hosts;
    bool expired = false;
    {
        boost::recursive_mutex::scoped_lock lock(_domain_lock);
        for (const auto& entry : _domain_ips) {
            HostAddresses item;
            item.host = entry.first;
            if (entry.second.empty()) {
                item.resolve = true;
            } else {
                expired = expired || is_httpdns_cache_expired(entry.first);
                for (const std::string& address : entry.second) {
                    std::string& slot = address.find(':') == std::string::npos ? item.ipv4 : item.ipv6;
                    if (slot.empty()) {
                        slot = address;
                    }
                }
            }
            hosts.push_back(item);
        }
    }
    if (expired) {
        refresh_domain_ip_cache();
    }
    auto self = shared_from_this();
    messageloop::post_disk_task([self, hosts] { self->send_dns_ip_data(hosts); });
}

void HttpDns::send_dns_ip_data(const std::vector<HostAddresses>& hosts) {
    auto manager = g_object_ipc_message_manager.get();
    bool refresh = false;
    for (HostAddresses item : hosts) {
        if (item.resolve) {
            // Asking the system resolver is only worth it when the answer can be sent.
            std::string address;
            if (manager && platform::convert_domain_to_ip(item.host, address) == 0 && !address.empty()) {
                (util::curl_is_ipv6(address) ? item.ipv6 : item.ipv4) = address;
            }
            if (item.ipv4.empty() && item.ipv6.empty()) {
                refresh = true;
                boost::recursive_mutex::scoped_lock lock(_domain_lock);
                auto it = _default_ips.find(item.host);
                if (it != _default_ips.end()) {
                    item.ipv4 = it->second.ipv4;
                    item.ipv6 = it->second.ipv6;
                }
            }
        }
        if (manager) {
            boost::property_tree::ptree message;
            message.put("type", 3);
            message.put("domain", item.host);
            message.put("ip_v4", item.ipv4);
            message.put("ip_v6", item.ipv6);
            manager->ipc_send(util::convert_ptree_to_string(message));
        }
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "HttpDns::notify_dns_ip_data domain[%s] ip_v4[%s] ip_v6[%s]",
                     item.host.c_str(), item.ipv4.c_str(), item.ipv6.c_str());
    }
    if (refresh) {
        refresh_domain_ip_cache();
    }
}

BrowserCode HttpDns::http_task_complete(std::int32_t, std::int32_t curl_result, const std::string& url) {
    if (!url.empty() && !_hook_enabled.load() && (curl_result == 6 || curl_result == 35 || curl_result == 60)) {
        const std::string host = host_of(url);
        bool listed = false;
        {
            boost::recursive_mutex::scoped_lock lock(_domain_lock);
            listed = _domain_ips.count(host) != 0;
        }
        if (listed) {
            auto self = shared_from_this();
            messageloop::post_network_task([self] { (void)self->enable_hook(); });
            refresh_domain_ip_cache();
        }
    }
    last_error_need_use_default_ip(url, !url.empty() && curl_result == 6 && _hook_enabled.load());
    return 0;
}

void HttpDns::last_error_need_use_default_ip(const std::string& url, bool need) {
    if (!need) {
        return;
    }
    const std::string host = host_of(url);
    boost::recursive_mutex::scoped_lock lock(_domain_lock);
    if (_default_ips.count(host) != 0) {
        _use_default_ip.store(true, std::memory_order_release);
    }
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
    const std::string host = lower(parser.host);
    const std::string prefix = host + ":" + std::to_string(port) + ":";
    // The addresses are copied out; the entry is formed and any refresh started with no
    // lock held.
    std::set<std::string> addresses;
    {
        boost::recursive_mutex::scoped_lock lock(_domain_lock);
        auto it = _domain_ips.find(host);
        if (it == _domain_ips.end()) {
            return 2;
        }
        addresses = it->second;
    }
    if (!addresses.empty()) {
        ipv4.clear();
        ipv6.clear();
        bool first_is_v6 = false;
        bool have_first = false;
        for (const std::string& address : addresses) {
            if (address.empty()) {
                continue;
            }
            const bool v6 = util::curl_is_ipv6(address);
            if (!have_first) {
                resolve = prefix + address;
                (v6 ? ipv6 : ipv4) = address;
                first_is_v6 = v6;
                have_first = true;
            } else if (v6 != first_is_v6) {
                resolve += "," + address;
                (v6 ? ipv6 : ipv4) = address;
                break;
            }
        }
    } else {
        std::string dns_host;
        std::string reserved4;
        std::string reserved6;
        {
            boost::mutex::scoped_lock lock(_config_lock);
            dns_host = _dns_host;
            reserved4 = _reserved_ipv4;
            reserved6 = _reserved_ipv6;
        }
        if (host == dns_host) {
            resolve = prefix + reserved4;
            ipv4 = reserved4;
            if (!reserved6.empty()) {
                resolve += "," + reserved6;
                ipv6 = reserved6;
            }
        } else if (_use_default_ip.load(std::memory_order_acquire)) {
            std::string default4;
            std::string default6;
            if (get_ip_by_default(host, default4, default6) == 0) {
                resolve = prefix + default4 + "," + default6;
                ipv4 = default4;
                ipv6 = default6;
            }
        }
    }
    if (is_httpdns_cache_expired(host)) {
        refresh_domain_ip_cache();
    }
    return 0;
}

BrowserCode HttpDns::get_ip_by_default(const std::string& host, std::string& ipv4, std::string& ipv6) {
    const std::string name = lower(host);
    DefaultIpInfo info;
    bool found = false;
    {
        boost::recursive_mutex::scoped_lock lock(_domain_lock);
        auto it = _default_ips.find(name);
        if (it != _default_ips.end()) {
            info = it->second;
            found = true;
        }
    }
    if (!found) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "HttpDns::get_ip_by_default, host_name[%s] not found", name.c_str());
        refresh_domain_ip_cache();
        return 2;
    }
    const std::string setting4 = app_text("application", info.ipv4_setting_key);
    const std::string setting6 = app_text("application", info.ipv6_setting_key);
    ipv4 = setting4.empty() ? info.ipv4 : setting4;
    ipv6 = setting6.empty() ? info.ipv6 : setting6;
    return !ipv4.empty() && !ipv6.empty() ? 0 : 2;
}

BrowserCode get_ip_by_http_dns(const std::string& url, std::string& resolve, std::string& ipv4, std::string& ipv6) {
    auto engine = utility::get_http_engine();
    if (!engine || !engine->http_dns()) {
        return 5;
    }
    const bool has_scheme = boost::algorithm::starts_with(url, "http:") || boost::algorithm::starts_with(url, "https:");
    return engine->get_ip_by_http_dns(has_scheme ? url : "http://" + url, resolve, ipv4, ipv6);
}

BrowserCode get_ip_by_default(const std::string& host, std::string& ipv4, std::string& ipv6) {
    auto engine = utility::get_http_engine();
    if (!engine || !engine->http_dns()) {
        return 5;
    }
    return engine->get_ip_by_default(host, ipv4, ipv6);
}

}  // namespace http
}  // namespace base
