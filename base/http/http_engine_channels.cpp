#include <pthread.h>

#include <boost/bind/bind.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

#include "base/http/http_curl_cmd.h"
#include "base/http/http_curl_task.h"
#include "base/http/http_engine.h"
#include "base/http/http_memory_pool.h"
#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/timer/async_timer.h"
#include "base/util/rollout_helpers.h"
#include "base/util/url_parser.h"

namespace base {
namespace http {

std::uint64_t get_hash_code(const std::string& host, std::int32_t port) {
    // The same text as boost::format("%s:%u") gives, without its cost on every request.
    const std::string text = port >= 0 ? host + ":" + std::to_string(port) : (boost::format("%s:%u") % host % port).str();
    std::uint64_t value = 5381;
    for (char c : text) {
        value = (value * 33) ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(c)));
    }
    return value;
}

boost::shared_ptr<HttpCurlTask> HttpEngine::get_curl_task(const std::string& url) {
    UrlParser parser;
    parser.parse(url);
    if (!BASE_CHECK(parser.protocol == "http" || parser.protocol == "https")) {
        return boost::shared_ptr<HttpCurlTask>();
    }
    const std::uint64_t key = get_hash_code(parser.host, parser.port);
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    auto it = _channels.find(key);
    return it != _channels.end() ? it->second : _default_channel;
}

BrowserCode HttpEngine::predefine(const std::string& host, std::int32_t port) {
    if (!BASE_CHECK(!host.empty()) || !BASE_CHECK(port > 0)) {
        return 7;
    }
    const std::uint64_t key = get_hash_code(host, port);
    {
        boost::recursive_mutex::scoped_lock lock(_item_lock);
        if (_channels.count(key) != 0) {
            return 0;
        }
    }
    HttpCurlEasyCallback callback;
    init_curl_easy_callback(callback);
    auto channel = boost::make_shared<HttpCurlTask>(callback);
    if (!BASE_CHECK(channel)) {
        return 6;
    }
    add_cmd_to_task(boost::make_shared<RecvSpeedLimitCmd>(_channel_recv), channel);
    add_cmd_to_task(boost::make_shared<SendSpeedLimitCmd>(_channel_send), channel);
    channel->set_opration_timeout(_connect_timeout, _idle_timeout, _idle_wait);
    channel->set_proxy(_proxy_type, _proxy_host, _proxy_port, _proxy_user, _proxy_password);
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    if (!BASE_CHECK(_channels.emplace(key, channel).second)) {
        return 1;
    }
    return 0;
}

BrowserCode HttpEngine::add_cmd_to_task(boost::shared_ptr<HttpCurlCmd> cmd, boost::shared_ptr<HttpCurlTask> channel) {
    if (!BASE_CHECK(cmd && channel)) {
        return 7;
    }
    channel->add_cmd(cmd);
    if (check_curl_task_run(channel) != 0) {
        add_retry_curl_task(channel);
    }
    return 0;
}

BrowserCode HttpEngine::check_curl_task_run(boost::shared_ptr<HttpCurlTask> channel) {
    if (!BASE_CHECK(channel)) {
        return 7;
    }
    if (!channel->is_need_startup()) {
        return 0;
    }
    boost::recursive_mutex::scoped_lock lock(_thread_lock);
    if (_stopped) {
        return 0;
    }
    if (_threads.size() >= kMaxChannelThreads) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "HttpEngine::check_curl_task_run thread exceed limit %d",
                     static_cast<int>(_threads.size()));
        return 1;
    }
    _threads.push_back(
        boost::make_shared<boost::thread>(boost::bind(&HttpEngine::work, shared_from_this(), channel)));
    return 0;
}

BrowserCode HttpEngine::add_retry_curl_task(boost::shared_ptr<HttpCurlTask> channel) {
    {
        boost::recursive_mutex::scoped_lock lock(_thread_lock);
        _parked.insert(channel);
    }
    return start_check_retry_curl_task_timer();
}

BrowserCode HttpEngine::work(boost::shared_ptr<HttpCurlTask> channel) {
    if (!BASE_CHECK(channel)) {
        return 1;
    }
    channel->execute();
    remove_current_thread();
    // A command that came while this thread was leaving gets a thread of its own.
    if (channel->is_need_startup()) {
        if (check_curl_task_run(channel) != 0) {
            add_retry_curl_task(channel);
        }
    }
    return 0;
}

void HttpEngine::remove_current_thread() {
    boost::recursive_mutex::scoped_lock lock(_thread_lock);
    const boost::thread::id self = boost::this_thread::get_id();
    for (auto it = _threads.begin(); it != _threads.end(); ++it) {
        if (*it && (*it)->get_id() == self) {
            // Detached here: nothing joins a thread that has left the list.
            (*it)->detach();
            _threads.erase(it);
            return;
        }
    }
}

std::size_t HttpEngine::channel_thread_count() {
    boost::recursive_mutex::scoped_lock lock(_thread_lock);
    return _threads.size();
}

BrowserCode HttpEngine::destroy_task() {
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    for (auto& entry : _channels) {
        entry.second->destroy();
    }
    if (_default_channel) {
        _default_channel->destroy();
    }
    return 0;
}

BrowserCode HttpEngine::init_curl_easy_callback(HttpCurlEasyCallback& callback) {
    auto self = shared_from_this();
    callback.on_connecting = boost::bind(&HttpEngine::on_connecting, self, boost::placeholders::_1);
    callback.on_header_arrived = boost::bind(&HttpEngine::on_header_arrived, self, boost::placeholders::_1,
                                             boost::placeholders::_2, boost::placeholders::_3);
    callback.on_redirected =
        boost::bind(&HttpEngine::on_redirected, self, boost::placeholders::_1, boost::placeholders::_2);
    callback.on_http_task_complete =
        boost::bind(&HttpEngine::on_http_task_complete, self, boost::placeholders::_1, boost::placeholders::_2,
                    boost::placeholders::_3, boost::placeholders::_4, boost::placeholders::_5, boost::placeholders::_6);
    callback.alloc = boost::bind(&HttpEngine::alloc, self, boost::placeholders::_1, boost::placeholders::_2);
    callback.unalloc = boost::bind(&HttpEngine::unalloc, self, boost::placeholders::_1);
    callback.get_debug_level = boost::bind(&HttpEngine::get_debug_level, self);
    callback.on_set_cookie_arrived =
        boost::bind(&HttpEngine::on_set_cookie_arrived, self, boost::placeholders::_1, boost::placeholders::_2);
    switch (_variant.cookie_protection) {
    case HttpEngineVariant::PROTECT_BY_KERNEL_SERVICE:
        callback.encrypt_uri = &util::halvard_encrypt_uri;
        callback.enable_remove_plain_cookie = &util::enable_remove_plain_cookie_data;
        break;
    case HttpEngineVariant::PROTECT_BY_HOST_FUNCTIONS:
        callback.encrypt_uri =
            boost::bind(&HttpEngine::encrypt_uri, self, boost::placeholders::_1, boost::placeholders::_2);
        callback.enable_remove_plain_cookie = [self] { return self->check_enable_remove_cookie_fcn() != 0; };
        break;
    case HttpEngineVariant::PROTECT_NONE:
        break;
    }
    if (_variant.set_curl_proxy) {
        callback.set_curl_proxy = _variant.set_curl_proxy;
    }
    if (_variant.is_cookie_protection_on) {
        callback.is_cookie_protection_on = _variant.is_cookie_protection_on;
    }
    if (_variant.is_uri_in_white_list) {
        callback.is_uri_in_white_list = _variant.is_uri_in_white_list;
    }
    return 0;
}

BrowserCode HttpEngine::start_check_free_resource_timer() {
    if (!BASE_CHECK(_free_timer)) {
        return 5;
    }
    if (!_free_timer->is_running()) {
        _free_timer->start(60000, true, boost::bind(&HttpEngine::on_check_free_resource_timer, shared_from_this()));
    }
    return 0;
}

BrowserCode HttpEngine::stop_check_free_resource_timer() {
    if (!_free_timer) {
        return 5;
    }
    _free_timer->cancel();
    return 0;
}

BrowserCode HttpEngine::start_check_retry_curl_task_timer() {
    if (!BASE_CHECK(_retry_timer)) {
        return 5;
    }
    boost::recursive_mutex::scoped_lock lock(_thread_lock);
    if (_retry_armed) {
        return 0;
    }
    _retry_armed = true;
    _retry_timer->start(2000, false, boost::bind(&HttpEngine::on_check_retry_curl_task_timer, shared_from_this()));
    return 0;
}

BrowserCode HttpEngine::stop_check_retry_curl_task_timer() {
    if (!_retry_timer) {
        return 5;
    }
    _retry_timer->cancel();
    boost::recursive_mutex::scoped_lock lock(_thread_lock);
    _retry_armed = false;
    return 0;
}

BrowserCode HttpEngine::on_check_free_resource_timer() {
    messageloop::post_network_task(boost::bind(&HttpEngine::check_free_resource_network_thread, shared_from_this()));
    return 0;
}

BrowserCode HttpEngine::on_check_retry_curl_task_timer() {
    messageloop::post_network_task(
        boost::bind(&HttpEngine::check_retry_curl_task_timer_network_thread, shared_from_this()));
    return 0;
}

BrowserCode HttpEngine::check_free_resource_network_thread() {
    if (_pool) {
        std::uint32_t freed = 0;
        std::uint32_t kept = 0;
        _pool->free_unused(60000, &freed, &kept);
    }
    std::map<std::uint64_t, boost::shared_ptr<HttpCurlTask>> channels;
    boost::shared_ptr<HttpCurlTask> default_channel;
    {
        boost::recursive_mutex::scoped_lock lock(_item_lock);
        channels = _channels;
        default_channel = _default_channel;
    }
    for (auto& entry : channels) {
        entry.second->garbage_collect(60000);
    }
    if (default_channel) {
        default_channel->garbage_collect(60000);
    }
    return start_check_free_resource_timer();
}

BrowserCode HttpEngine::check_retry_curl_task_timer_network_thread() {
    std::set<boost::shared_ptr<HttpCurlTask>> parked;
    {
        boost::recursive_mutex::scoped_lock lock(_thread_lock);
        parked.swap(_parked);
        // The one-shot timer has fired: cancel makes a new start arm a fresh wait.
        if (_retry_timer) {
            _retry_timer->cancel();
        }
        _retry_armed = false;
    }
    for (const auto& channel : parked) {
        if (check_curl_task_run(channel) != 0) {
            add_retry_curl_task(channel);
        }
    }
    return 0;
}

}  // namespace http
}  // namespace base
