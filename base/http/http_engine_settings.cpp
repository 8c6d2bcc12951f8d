#include <algorithm>
#include <set>

#include <boost/algorithm/string.hpp>
#include <boost/make_shared.hpp>

#include "base/http/http_curl_cmd.h"
#include "base/http/http_curl_task.h"
#include "base/http/http_dns.h"
#include "base/http/http_engine.h"
#include "base/internal_log.h"
#include "base/util/cookie_separator.h"
#include "base/util/curl_proxy.h"
#include "base/util/url_parser.h"

namespace base {
namespace http {

namespace {

// Set-Cookie cache: one value per (domain, path, name), process-wide.
struct CookieKey {
    std::string domain;
    std::string path;
    std::string name;
    bool operator<(const CookieKey& other) const {
        return std::tie(name, domain, path) < std::tie(other.name, other.domain, other.path);
    }
};

boost::recursive_mutex& cookie_mutex() {
    static boost::recursive_mutex mutex;
    return mutex;
}

std::map<CookieKey, std::string>& cookie_cache() {
    static std::map<CookieKey, std::string> cache;
    return cache;
}

std::vector<std::string>& cookie_hosts() {
    static std::vector<std::string> hosts;
    return hosts;
}

std::string attribute(const std::string& value, const std::string& wanted) {
    std::vector<std::string> parts;
    boost::algorithm::split(parts, value, boost::algorithm::is_any_of(";"));
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string part = boost::algorithm::trim_copy(parts[i]);
        const std::size_t equals = part.find('=');
        const std::string key = boost::algorithm::to_lower_copy(part.substr(0, equals));
        if (key == wanted) {
            return equals == std::string::npos ? std::string() : part.substr(equals + 1);
        }
    }
    return std::string();
}

bool host_is_allowed(const std::string& host) {
    const std::string lower = boost::algorithm::to_lower_copy(host);
    for (const std::string& suffix : cookie_hosts()) {
        if (lower == suffix || boost::algorithm::ends_with(lower, "." + suffix)) {
            return true;
        }
    }
    return false;
}

}  // namespace

BrowserCode HttpEngine::on_set_cookie_arrived(const std::string& value, const std::string& url) {
    const std::size_t equals = value.find('=');
    std::string name = (equals != std::string::npos && equals != 0) ? value.substr(0, equals) : value;
    boost::algorithm::to_lower(name);
    if (name.empty()) {
        return 0;
    }
    UrlParser parser;
    parser.parse(url);
    boost::recursive_mutex::scoped_lock lock(cookie_mutex());
    // Only the service's own hosts may set cookies that every later request carries.
    if (!host_is_allowed(parser.host)) {
        return 0;
    }
    std::string domain = boost::algorithm::to_lower_copy(attribute(value, "domain"));
    if (domain.empty()) {
        domain = boost::algorithm::to_lower_copy(parser.host);
    }
    std::string path = attribute(value, "path");
    if (path.empty()) {
        path = "/";
    }
    cookie_cache()[CookieKey{domain, path, name}] = value;
    return 0;
}

BrowserCode HttpEngine::add_setcookie_to_cookie(const std::string& cookie, std::string& out) {
    boost::recursive_mutex::scoped_lock lock(cookie_mutex());
    std::string merged = cookie;
    for (const auto& entry : cookie_cache()) {
        merged += HTTPENGINE_COOKIE_SEPERATOR;
        merged += entry.second;
    }
    out = merged;
    return 0;
}

BrowserCode HttpEngine::get_cache_cookie(const std::string& name, std::string& out) {
    const std::string lower = boost::algorithm::to_lower_copy(name);
    boost::recursive_mutex::scoped_lock lock(cookie_mutex());
    for (const auto& entry : cookie_cache()) {
        if (entry.first.name == lower) {
            out = entry.second;
            return 0;
        }
    }
    BASE_CHECK(false);
    return 1;
}

void HttpEngine::clear_set_cookie_cache() {
    boost::recursive_mutex::scoped_lock lock(cookie_mutex());
    cookie_cache().clear();
}

void HttpEngine::set_cookie_hosts(const std::vector<std::string>& host_suffixes) {
    boost::recursive_mutex::scoped_lock lock(cookie_mutex());
    cookie_hosts().clear();
    for (const std::string& suffix : host_suffixes) {
        if (!suffix.empty()) {
            cookie_hosts().push_back(boost::algorithm::to_lower_copy(suffix));
        }
    }
}

void HttpEngine::http_complete_register(const std::string& name, const CompleteHook& hook) {
    boost::recursive_mutex::scoped_lock lock(_hook_lock);
    if (_hooks && _hooks->count(name) != 0) {
        return;  // the first registration stays
    }
    // Completions read the table without copying it: a change makes a new one.
    auto hooks = _hooks ? boost::make_shared<HookTable>(*_hooks) : boost::make_shared<HookTable>();
    hooks->emplace(name, hook);
    _hooks = hooks;
}

void HttpEngine::http_complete_unregister(const std::string& name) {
    boost::recursive_mutex::scoped_lock lock(_hook_lock);
    if (!_hooks || _hooks->count(name) == 0) {
        return;
    }
    auto hooks = boost::make_shared<HookTable>(*_hooks);
    hooks->erase(name);
    _hooks = hooks;
}

BrowserCode HttpEngine::get_ip_by_http_dns(const std::string& url, std::string& resolve, std::string& ipv4,
                                           std::string& ipv6) {
    if (!_http_dns) {
        return 5;
    }
    return _http_dns->get_ip_by_http_dns(url, resolve, ipv4, ipv6);
}

BrowserCode HttpEngine::get_ip_by_default(const std::string& host, std::string& ipv4, std::string& ipv6) {
    if (!_http_dns) {
        return 5;
    }
    return _http_dns->get_ip_by_default(host, ipv4, ipv6);
}

BrowserCode HttpEngine::add_sec_init_elaspsed_item(std::int64_t milliseconds) {
    internal_log(LOG_NOTICE, BASE_LOG_TAGS,
                 "op=http_engine_page@#type=halvard_init_elapsed@#count=1@#bhv_ext={\"time_duration\":%lld}",
                 static_cast<long long>(milliseconds));
    return 0;
}

BrowserCode HttpEngine::check_speed_limit() {
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    // Without totals every share is 0: nothing to count.
    if (_total_recv < 1 && _total_send < 1 && _channel_recv == 0 && _channel_send == 0) {
        return 0;
    }
    std::set<boost::shared_ptr<HttpCurlTask>> channels;
    std::uint64_t receiving = 0;
    std::uint64_t sending = 0;
    for (const auto& entry : _items) {
        if (entry.second.state != TRANS_STATE_CONNECTED) {
            continue;
        }
        channels.insert(entry.second.channel);
        (entry.second.receive_group ? receiving : sending) += 1;
    }
    auto divide = [](std::int64_t total, std::uint64_t count) -> std::int64_t {
        if (total < 1) {
            return 0;
        }
        const std::uint64_t value = static_cast<std::uint64_t>(total) / std::max<std::uint64_t>(count, 1);
        return static_cast<std::int64_t>(std::max<std::uint64_t>(value, 1));
    };
    const std::int64_t recv = divide(_total_recv, receiving);
    if (recv != _channel_recv) {
        for (const auto& channel : channels) {
            if (BASE_CHECK(channel)) {
                add_cmd_to_task(boost::make_shared<RecvSpeedLimitCmd>(recv), channel);
            }
        }
        _channel_recv = recv;
    }
    const std::int64_t send = divide(_total_send, sending);
    if (send != _channel_send) {
        for (const auto& channel : channels) {
            if (BASE_CHECK(channel)) {
                add_cmd_to_task(boost::make_shared<SendSpeedLimitCmd>(send), channel);
            }
        }
        _channel_send = send;
    }
    return 0;
}

BrowserCode HttpEngine::set_total_send_speed(std::int64_t bytes_per_second) {
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    _total_send = std::max<std::int64_t>(bytes_per_second, 0);
    check_speed_limit();
    for (auto& entry : _channels) {
        if (BASE_CHECK(entry.second)) {
            add_cmd_to_task(boost::make_shared<SendSpeedLimitCmd>(_channel_send), entry.second);
        }
    }
    if (BASE_CHECK(_default_channel)) {
        add_cmd_to_task(boost::make_shared<SendSpeedLimitCmd>(_channel_send), _default_channel);
    }
    return 0;
}

BrowserCode HttpEngine::set_total_recv_speed(std::int64_t bytes_per_second) {
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    _total_recv = std::max<std::int64_t>(bytes_per_second, 0);
    check_speed_limit();
    for (auto& entry : _channels) {
        if (BASE_CHECK(entry.second)) {
            add_cmd_to_task(boost::make_shared<RecvSpeedLimitCmd>(_channel_recv), entry.second);
        }
    }
    if (BASE_CHECK(_default_channel)) {
        add_cmd_to_task(boost::make_shared<RecvSpeedLimitCmd>(_channel_recv), _default_channel);
    }
    return 0;
}

BrowserCode HttpEngine::get_total_send_speed(std::int64_t* out) {
    if (!BASE_CHECK(out != nullptr)) {
        return 7;
    }
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    *out = _total_send;
    return 0;
}

BrowserCode HttpEngine::get_channel_send_speed(std::int64_t* out) {
    if (!BASE_CHECK(out != nullptr)) {
        return 7;
    }
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    *out = _channel_send;
    return 0;
}

BrowserCode HttpEngine::get_total_recv_speed(std::int64_t* out) {
    if (!BASE_CHECK(out != nullptr)) {
        return 7;
    }
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    *out = _total_recv;
    return 0;
}

BrowserCode HttpEngine::get_channel_recv_speed(std::int64_t* out) {
    if (!BASE_CHECK(out != nullptr)) {
        return 7;
    }
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    *out = _channel_recv;
    return 0;
}

BrowserCode HttpEngine::set_timeout(std::int32_t connect_timeout, std::int32_t idle_timeout,
                                    std::int32_t idle_wait_ms) {
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    _connect_timeout = std::max(connect_timeout, 0);
    _idle_timeout = std::max(idle_timeout, 0);
    _idle_wait = std::max(idle_wait_ms, 0);
    if (BASE_CHECK(_default_channel)) {
        _default_channel->set_opration_timeout(_connect_timeout, _idle_timeout, _idle_wait);
    }
    for (auto& entry : _channels) {
        if (BASE_CHECK(entry.second)) {
            entry.second->set_opration_timeout(_connect_timeout, _idle_timeout, _idle_wait);
        }
    }
    return 0;
}

void HttpEngine::get_timeout(std::int32_t& connect_timeout, std::int32_t& idle_timeout,
                             std::int32_t& idle_wait_ms) const {
    connect_timeout = _connect_timeout;
    idle_timeout = _idle_timeout;
    idle_wait_ms = _idle_wait;
}

BrowserCode HttpEngine::set_operation_timeout(boost::shared_ptr<HttpCurlTask> channel) {
    if (!BASE_CHECK(channel)) {
        return 7;
    }
    return channel->set_opration_timeout(_connect_timeout, _idle_timeout, _idle_wait);
}

BrowserCode HttpEngine::set_channel_timeout(std::int32_t id, std::int32_t seconds) {
    if (!BASE_CHECK(seconds >= 1)) {
        return 7;
    }
    boost::shared_ptr<HttpCurlTask> channel;
    if (get_live_channel(id, channel) != 0) {
        return 1;
    }
    return add_cmd_to_task(boost::make_shared<ChannelSetTimeoutTaskCmd>(id, seconds), channel);
}

BrowserCode HttpEngine::set_proxy(std::int32_t type, const std::string& host, std::int32_t port,
                                  const std::string& user, const std::string& password) {
    bool valid = false;
    switch (type) {
    case util::NETWORK_PROXY_NONE:
        valid = port == 0 && host.empty() && user.empty() && password.empty();
        break;
    case util::NETWORK_PROXY_HTTP:
    case util::NETWORK_PROXY_SOCKS5:
        valid = port >= 1 && !host.empty();
        break;
    case util::NETWORK_PROXY_SOCKS4:
        valid = user.empty() && password.empty();
        break;
    default:
        break;
    }
    if (!BASE_CHECK(valid)) {
        return 7;
    }
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    _proxy_type = type;
    _proxy_host = host;
    _proxy_port = port;
    _proxy_user = user;
    _proxy_password = password;
    if (!BASE_CHECK(_default_channel)) {
        return 7;
    }
    BrowserCode code = _default_channel->set_proxy(type, host, port, user, password);
    if (!BASE_CHECK(code == 0)) {
        return code;
    }
    for (auto& entry : _channels) {
        code = entry.second->set_proxy(type, host, port, user, password);
        if (!BASE_CHECK(code == 0)) {
            return code;
        }
    }
    return 0;
}

BrowserCode HttpEngine::set_proxy(boost::shared_ptr<HttpCurlTask> channel) {
    if (!BASE_CHECK(channel)) {
        return 7;
    }
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    return channel->set_proxy(_proxy_type, _proxy_host, _proxy_port, _proxy_user, _proxy_password);
}

BrowserCode HttpEngine::get_proxy(std::int32_t& type, std::string& host, std::int32_t& port, std::string& user,
                                  std::string& password) {
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    type = _proxy_type;
    host = _proxy_host;
    port = _proxy_port;
    user = _proxy_user;
    password = _proxy_password;
    return 0;
}

}  // namespace http
}  // namespace base
