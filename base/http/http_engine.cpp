#include "base/http/http_engine.h"

#include <cstring>

#include <curl/curl.h>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

#include "base/http/add_trans_task_cmd.h"
#include "base/http/http_curl_task.h"
#include "base/http/http_dns.h"
#include "base/http/http_memory_block.h"
#include "base/http/http_memory_pool.h"
#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/timer/async_timer.h"
#include "base/util/url_parser.h"

base::SafeRefcountObject<base::http::HttpEngine> g_object_http_engine;

namespace utility {
boost::shared_ptr<base::http::HttpEngine> get_http_engine() {
    return g_object_http_engine.get();
}
}  // namespace utility

namespace base {
namespace http {

namespace {

std::string url_without_query(const std::string& url) {
    return url.substr(0, url.find('?'));
}

}  // namespace

HttpEngine::HttpEngine() = default;

HttpEngine::~HttpEngine() = default;

void HttpEngine::set_variant(const HttpEngineVariant& variant) {
    _variant = variant;
}

BrowserCode HttpEngine::initialize() {
    (void)sync_init();
    return 0;
}

BrowserCode HttpEngine::sync_init() {
    const CURLcode global = curl_global_init(CURL_GLOBAL_ALL);
    if (global != CURLE_OK) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "HttpEngine::init curl_global_init return %u ",
                     static_cast<unsigned>(global));
        return 1;
    }
    HttpCurlEasyCallback callback;
    init_curl_easy_callback(callback);
    {
        boost::recursive_mutex::scoped_lock lock(_item_lock);
        _default_channel = boost::make_shared<HttpCurlTask>(callback);
        if (!BASE_CHECK(_default_channel)) {
            return 6;
        }
        _default_channel->set_opration_timeout(_connect_timeout, _idle_timeout, _idle_wait);
    }
    if (!_pool) {
        _pool = boost::make_shared<HttpMemoryPool>();
        if (!BASE_CHECK(_pool)) {
            return 6;
        }
    }
    auto manager = messageloop::message_loop_manager();
    boost::shared_ptr<boost::asio::io_context> ios = manager ? manager->get_worker_ios() : nullptr;
    if (!ios) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "HttpEngine::init get network ios failed");
        return 5;
    }
    _free_timer = boost::make_shared<timer::AsyncTimer>(*ios);
    _retry_timer = boost::make_shared<timer::AsyncTimer>(*ios);
    if (!BASE_CHECK(_free_timer && _retry_timer)) {
        return 6;
    }
    if (_variant.make_resolver) {
        if (!_resolver) {
            _resolver = _variant.make_resolver(shared_from_this());
            if (!BASE_CHECK(_resolver)) {
                return 6;
            }
            _resolver->initialize();
        }
    } else if (!_http_dns) {
        _http_dns = boost::make_shared<HttpDns>();
        if (!BASE_CHECK(_http_dns)) {
            return 6;
        }
        _http_dns->initialize();
    }
    start_check_free_resource_timer();
    return 0;
}

void HttpEngine::uninitialize() {
    std::map<std::uint64_t, boost::shared_ptr<HttpCurlTask>> channels;
    boost::shared_ptr<HttpCurlTask> default_channel;
    {
        boost::recursive_mutex::scoped_lock lock(_item_lock);
        _stopped = true;
        channels = _channels;
        default_channel = _default_channel;
    }
    for (auto& entry : channels) {
        entry.second->destroy();
    }
    if (default_channel) {
        default_channel->destroy();
    }
    if (_free_timer) {
        _free_timer->cancel();
    }
    if (_retry_timer) {
        _retry_timer->cancel();
    }
    if (_http_dns) {
        _http_dns->uninitialize();
    }
    if (_resolver) {
        _resolver->uninitialize();
    }
    {
        boost::recursive_mutex::scoped_lock lock(_hook_lock);
        _hooks.reset();
    }
    std::vector<boost::shared_ptr<boost::thread>> threads;
    {
        boost::recursive_mutex::scoped_lock lock(_thread_lock);
        threads.swap(_threads);
        _parked.clear();
    }
    for (auto& thread : threads) {
        if (thread && thread->joinable() && thread->get_id() != boost::this_thread::get_id()) {
            thread->join();
        }
    }
    {
        boost::recursive_mutex::scoped_lock lock(_item_lock);
        _channels.clear();
        _default_channel.reset();
    }
    finish_open_requests();
    // The channels' destructors report what they still held; their callbacks hold the
    // engine, so the channels are gone only once those reports are made.
    channels.clear();
    default_channel.reset();
    _free_timer.reset();
    _retry_timer.reset();
    curl_global_cleanup();
}

void HttpEngine::finish_open_requests() {
    // The channel threads are gone: what they reported and the loop has not delivered yet
    // is delivered now, and every request still open completes cancelled, once. The
    // network loop may still be draining: the delivery lock keeps the two apart.
    boost::recursive_mutex::scoped_lock deliver(_deliver_lock);
    std::vector<ChannelEvent> events;
    {
        boost::mutex::scoped_lock lock(_event_lock);
        events.swap(_events);
    }
    for (ChannelEvent& event : events) {
        if (event.kind == ChannelEvent::COMPLETE) {
            on_notify_http_task_complete(event.id, event.result, event.status, event.curl_result, event.local_code,
                                         std::move(event.body));
        }
    }
    std::vector<std::int32_t> open;
    {
        boost::recursive_mutex::scoped_lock lock(_item_lock);
        for (const auto& entry : _items) {
            if (entry.second.state == TRANS_STATE_STARTED || entry.second.state == TRANS_STATE_CONNECTED) {
                open.push_back(entry.first);
            }
        }
    }
    for (std::int32_t id : open) {
        on_notify_http_task_complete(id, HTTP_TASK_RESULT_CANCELLED, 0, CURLE_ABORTED_BY_CALLBACK, 0,
                                     boost::shared_ptr<HttpMemoryBlock>());
    }
    // Items hold their channels, whose callbacks hold the engine: none may outlive this.
    std::map<std::int32_t, HttpTaskItem> items;
    {
        boost::recursive_mutex::scoped_lock lock(_item_lock);
        items.swap(_items);
    }
    {
        boost::mutex::scoped_lock lock(_event_lock);
        _closed = true;
        events.clear();
        events.swap(_events);
    }
}

std::int32_t HttpEngine::alloc_cookie() {
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    std::int32_t id = static_cast<std::int32_t>(++_last_id);
    while (id == -1 || _items.count(id) != 0) {
        BASE_CHECK(false);
        id = static_cast<std::int32_t>(++_last_id);
    }
    return id;
}

BrowserCode HttpEngine::make_request(
    const std::string& url, const std::string& cookie, bool receive_group,
    const boost::function<boost::shared_ptr<HttpCurlCmd>(std::int32_t, const std::string&)>& make_command,
    const HttpTaskCallback& callback, std::int32_t* id) {
    boost::shared_ptr<HttpCurlTask> channel = get_curl_task(url);
    if (!BASE_CHECK(channel)) {
        return 1;
    }
    std::string merged;
    add_setcookie_to_cookie(cookie, merged);
    const std::int32_t request_id = alloc_cookie();
    *id = request_id;
    boost::shared_ptr<HttpCurlCmd> command = make_command(request_id, merged);
    auto request = boost::static_pointer_cast<AddTransTaskCmd>(command);
    if (request) {
        request->report_headers = !callback.header_arrived.empty();
    }
    add_trans_item(request_id, receive_group, callback, channel, command);
    return start_request(request_id);
}

BrowserCode HttpEngine::download_to_memory(const std::string& url, const std::string& cookie,
                                           const std::vector<std::string>& headers, const HttpTaskCallback& callback,
                                           std::int32_t* id) {
    if (!BASE_CHECK(!url.empty()) || !BASE_CHECK(id != nullptr)) {
        return 7;
    }
    return make_request(
        url, cookie, true,
        [&](std::int32_t request_id, const std::string& merged) -> boost::shared_ptr<HttpCurlCmd> {
            return boost::make_shared<AddTransTaskDownloadToMemoryCmd>(request_id, url, merged, headers);
        },
        callback, id);
}

BrowserCode HttpEngine::upload_memory(const std::string& url, const std::string& body, const std::string& cookie,
                                      const std::vector<std::string>& headers, const HttpTaskCallback& callback,
                                      std::int32_t* id) {
    if (!BASE_CHECK(!url.empty()) || !BASE_CHECK(id != nullptr)) {
        return 7;
    }
    if (!get_curl_task(url)) {
        return 1;
    }
    boost::shared_ptr<HttpMemoryBlock> block;
    if (!body.empty()) {
        (void)transform_string_to_http_memory_block(body, block);
    }
    return make_request(
        url, cookie, false,
        [&](std::int32_t request_id, const std::string& merged) -> boost::shared_ptr<HttpCurlCmd> {
            return boost::make_shared<AddTransTaskUploadMemoryCmd>(request_id, url, merged, headers, block);
        },
        callback, id);
}

BrowserCode HttpEngine::download_to_file(const std::string& url, std::int64_t offset, const std::string& cookie,
                                         const std::vector<std::string>& headers, const std::string& path,
                                         bool keep_partial, const HttpTaskCallback& callback, std::int32_t* id) {
    if (!BASE_CHECK(!url.empty()) || !BASE_CHECK(!path.empty()) || !BASE_CHECK(offset >= 0) ||
        !BASE_CHECK(id != nullptr)) {
        return 7;
    }
    return make_request(
        url, cookie, false,
        [&](std::int32_t request_id, const std::string& merged) -> boost::shared_ptr<HttpCurlCmd> {
            return boost::make_shared<AddTransTaskDownloadToFileCmd>(request_id, url, merged, headers, offset, path,
                                                                     keep_partial);
        },
        callback, id);
}

BrowserCode HttpEngine::async_upload(const std::string& url, std::int64_t length, const std::string& cookie,
                                     const std::vector<std::string>& headers, std::int32_t connect_timeout,
                                     std::int32_t total_timeout, const HttpTaskCallback& callback, std::int32_t* id) {
    if (!BASE_CHECK(!url.empty()) || !BASE_CHECK(length >= 0) || !BASE_CHECK(id != nullptr)) {
        return 1;
    }
    return make_request(
        url, cookie, false,
        [&](std::int32_t request_id, const std::string& merged) -> boost::shared_ptr<HttpCurlCmd> {
            return boost::make_shared<AddTransTaskUploadFormFromCallbackCmd>(
                request_id, url, merged, headers, length, connect_timeout, total_timeout, callback);
        },
        callback, id);
}

BrowserCode HttpEngine::add_trans_item(std::int32_t id, bool receive_group, const HttpTaskCallback& callback,
                                       boost::shared_ptr<HttpCurlTask> channel,
                                       boost::shared_ptr<HttpCurlCmd> command) {
    if (!BASE_CHECK(channel && command)) {
        return 7;
    }
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    HttpTaskItem item;
    item.receive_group = receive_group;
    item.callback = callback;
    item.channel = channel;
    item.command = command;
    _items.emplace(id, item);
    return 0;
}

BrowserCode HttpEngine::start_request(std::int32_t id) {
    HttpTaskItem item;
    if (!BASE_CHECK(get_trans_item(id, item) == 0)) {
        return 1;
    }
    auto request = boost::dynamic_pointer_cast<AddTransTaskCmd>(item.command);
    // The resolve entry is looked up with no engine lock held, and belongs to this request.
    if (_resolver && _resolver->get_enable_http_dns()) {
        // While the resolver is in use a request without a URL is not sent.
        if (!BASE_CHECK(request && !request->url.empty())) {
            return 1;
        }
        std::string resolve;
        if (_resolver->get_resolve_entry(request->url, resolve) == 0 && !resolve.empty()) {
            request->resolve_entry = resolve;
        }
    } else if (_http_dns && request && _http_dns->get_enable_http_dns()) {
        std::string resolve;
        std::string ipv4;
        std::string ipv6;
        if (_http_dns->get_ip_by_http_dns(request->url, resolve, ipv4, ipv6) == 0 && !resolve.empty()) {
            request->resolve_entry = resolve;
        }
    }
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    if (change_trans_item_state(id, TRANS_STATE_STARTED) != 0) {
        return 1;
    }
    add_cmd_to_task(item.command, item.channel);
    return 0;
}

BrowserCode HttpEngine::change_trans_item_state(std::int32_t id, TransState state) {
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    auto it = _items.find(id);
    if (!BASE_CHECK(it != _items.end())) {
        return 1;
    }
    if (!BASE_CHECK(it->second.state != state)) {
        return 1;
    }
    it->second.state = state;
    if (state == TRANS_STATE_FINISHED) {
        _items.erase(it);
    }
    if (state == TRANS_STATE_CONNECTED || state == TRANS_STATE_FINISHED) {
        check_speed_limit();
    }
    return 0;
}

BrowserCode HttpEngine::cancel_request(std::int32_t id) {
    HttpTaskItem item;
    if (!BASE_CHECK(get_trans_item(id, item) == 0)) {
        return 1;
    }
    if (item.state == TRANS_STATE_FINISHED) {
        return 1;
    }
    if (!BASE_CHECK(item.channel)) {
        return 1;
    }
    if (item.state == TRANS_STATE_ADDED) {
        return change_trans_item_state(id, TRANS_STATE_FINISHED);
    }
    // A request still waiting in its channel is taken out there and completes cancelled.
    return add_cmd_to_task(boost::make_shared<RemoveTransTaskCmd>(id), item.channel);
}

BrowserCode HttpEngine::get_trans_item(std::int32_t id, HttpTaskItem& item) {
    boost::recursive_mutex::scoped_lock lock(_item_lock);
    auto it = _items.find(id);
    if (it == _items.end()) {
        return 1;
    }
    item = it->second;
    return 0;
}

BrowserCode HttpEngine::get_live_channel(std::int32_t id, boost::shared_ptr<HttpCurlTask>& channel) {
    HttpTaskItem item;
    if (!BASE_CHECK(get_trans_item(id, item) == 0)) {
        return 1;
    }
    if (item.state == TRANS_STATE_FINISHED) {
        return 1;
    }
    if (!BASE_CHECK(item.channel)) {
        return 1;
    }
    channel = item.channel;
    return 0;
}

BrowserCode HttpEngine::get_response_header(std::int32_t id, const std::string& name, std::string& value) {
    if (!BASE_CHECK(!name.empty())) {
        return 7;
    }
    boost::shared_ptr<HttpCurlTask> channel;
    if (get_live_channel(id, channel) != 0) {
        return 1;
    }
    return channel->get_response_header(id, name, value);
}

BrowserCode HttpEngine::get_curl_info(std::int32_t id, int info, std::string& value) {
    boost::shared_ptr<HttpCurlTask> channel;
    if (get_live_channel(id, channel) != 0) {
        return 1;
    }
    return channel->get_curl_info(id, info, value);
}

namespace {
// A channel thread holds its events for one round of its loop and hands them over at once.
thread_local int t_hold_depth = 0;
thread_local std::vector<boost::shared_ptr<HttpEngine>>* t_held = nullptr;
}  // namespace

HttpEngine::EventHold::EventHold() {
    ++t_hold_depth;
}

HttpEngine::EventHold::~EventHold() {
    if (--t_hold_depth != 0 || t_held == nullptr) {
        return;
    }
    std::vector<boost::shared_ptr<HttpEngine>> engines;
    engines.swap(*t_held);
    for (const auto& engine : engines) {
        messageloop::post_network_task(boost::bind(&HttpEngine::drain_events, engine));
    }
}

void HttpEngine::queue_event(ChannelEvent&& event) {
    bool post = false;
    {
        boost::mutex::scoped_lock lock(_event_lock);
        if (_closed) {
            return;  // every request was completed at shutdown
        }
        _events.push_back(std::move(event));
        post = !_drain_posted;
        _drain_posted = true;
    }
    if (!post) {
        return;
    }
    if (t_hold_depth > 0) {
        static thread_local std::vector<boost::shared_ptr<HttpEngine>> held;
        t_held = &held;
        held.push_back(shared_from_this());
        return;
    }
    messageloop::post_network_task(boost::bind(&HttpEngine::drain_events, shared_from_this()));
}

void HttpEngine::drain_events() {
    // Runs on the network loop only: the spare vector keeps its capacity between batches.
    boost::recursive_mutex::scoped_lock deliver(_deliver_lock);
    std::vector<ChannelEvent> events;
    events.swap(_drained);
    {
        boost::mutex::scoped_lock lock(_event_lock);
        events.swap(_events);
        _drain_posted = false;
    }
    {
        // Requests the callbacks make reach their channels together, after the batch.
        HttpCurlTask::WakeHold hold;
        for (ChannelEvent& event : events) {
            switch (event.kind) {
            case ChannelEvent::CONNECTING:
                on_notify_connecting(event.id);
                break;
            case ChannelEvent::HEADER:
                on_notify_header_arrived(event.id, event.status, event.headers ? *event.headers : HttpHeaderMap());
                break;
            case ChannelEvent::REDIRECT:
                on_notify_redirected(event.id, event.url);
                break;
            case ChannelEvent::COMPLETE:
                on_notify_http_task_complete(event.id, event.result, event.status, event.curl_result,
                                             event.local_code, std::move(event.body));
                break;
            }
        }
    }
    events.clear();
    _drained.swap(events);
}

BrowserCode HttpEngine::on_connecting(std::int32_t id) {
    ChannelEvent event;
    event.kind = ChannelEvent::CONNECTING;
    event.id = id;
    queue_event(std::move(event));
    return 0;
}

BrowserCode HttpEngine::on_header_arrived(std::int32_t id, std::int32_t status, HttpHeaderMap& headers) {
    ChannelEvent event;
    event.kind = ChannelEvent::HEADER;
    event.id = id;
    event.status = status;
    // The channel hands over its own copy of the headers.
    event.headers = boost::make_shared<HttpHeaderMap>(std::move(headers));
    queue_event(std::move(event));
    return 0;
}

BrowserCode HttpEngine::on_redirected(std::int32_t id, const std::string& url) {
    ChannelEvent event;
    event.kind = ChannelEvent::REDIRECT;
    event.id = id;
    event.url = url;
    queue_event(std::move(event));
    return 0;
}

BrowserCode HttpEngine::on_http_task_complete(std::int32_t id, HttpTaskResult result, std::int32_t status,
                                              std::int32_t curl_result, std::int32_t local_code,
                                              boost::shared_ptr<HttpMemoryBlock> body) {
    ChannelEvent event;
    event.kind = ChannelEvent::COMPLETE;
    event.id = id;
    event.result = result;
    event.status = status;
    event.curl_result = curl_result;
    event.local_code = local_code;
    event.body = std::move(body);
    queue_event(std::move(event));
    return 0;
}

BrowserCode HttpEngine::on_notify_connecting(std::int32_t id) {
    HttpTaskItem item;
    if (!BASE_CHECK(get_trans_item(id, item) == 0)) {
        return 1;
    }
    if (!BASE_CHECK(item.state == TRANS_STATE_STARTED)) {
        return 1;
    }
    if (item.callback.connecting) {
        item.callback.connecting(id);
    }
    change_trans_item_state(id, TRANS_STATE_CONNECTED);
    return 0;
}

BrowserCode HttpEngine::on_notify_header_arrived(std::int32_t id, std::int32_t status, const HttpHeaderMap& headers) {
    HttpTaskItem item;
    if (!BASE_CHECK(get_trans_item(id, item) == 0)) {
        return 1;
    }
    if (!BASE_CHECK(item.state == TRANS_STATE_CONNECTED)) {
        return 1;
    }
    if (item.callback.header_arrived) {
        item.callback.header_arrived(id, status, headers);
    }
    return 0;
}

BrowserCode HttpEngine::on_notify_redirected(std::int32_t id, const std::string& url) {
    if (!BASE_CHECK(!url.empty())) {
        return 7;
    }
    HttpTaskItem item;
    if (!BASE_CHECK(get_trans_item(id, item) == 0)) {
        return 1;
    }
    if (!BASE_CHECK(item.state == TRANS_STATE_CONNECTED)) {
        return 1;
    }
    if (item.callback.redirected) {
        item.callback.redirected(id, url);
    }
    return 0;
}

BrowserCode HttpEngine::on_notify_http_task_complete(std::int32_t id, HttpTaskResult result, std::int32_t status,
                                                     std::int32_t curl_result, std::int32_t local_code,
                                                     boost::shared_ptr<HttpMemoryBlock> body) {
    HttpTaskItem item;
    if (!BASE_CHECK(get_trans_item(id, item) == 0)) {
        return 1;
    }
    // A request its channel could not start (or took out while waiting) completes from
    // the started state: the caller still hears of it exactly once.
    if (!BASE_CHECK((item.state == TRANS_STATE_CONNECTED || item.state == TRANS_STATE_STARTED) && item.channel &&
                    item.command)) {
        return 1;
    }
    auto request = boost::dynamic_pointer_cast<AddTransTaskCmd>(item.command);
    if (request) {
        boost::shared_ptr<const HookTable> hooks;
        {
            boost::recursive_mutex::scoped_lock lock(_hook_lock);
            hooks = _hooks;
        }
        if (hooks) {
            for (const auto& hook : *hooks) {
                if (hook.second) {
                    hook.second(status, curl_result, request->url);
                }
            }
        }
    }
    if (result != HTTP_TASK_RESULT_SUCCESS && request) {
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "HttpEngine complete cookie=%d result=%d status=%d curl=%d local=%d url=[%s]",
                     id, static_cast<int>(result), status, curl_result, local_code,
                     url_without_query(request->url).c_str());
    }
    if (item.callback.complete_with_block) {
        item.callback.complete_with_block(id, result, status, curl_result, local_code, body);
    } else if (item.callback.complete_with_text) {
        std::string text;
        if (body) {
            std::uint32_t size = 0;
            if (body->get_size(&size) == 0 && size > 0) {
                transform_http_memory_block_to_string(body, text);
            }
        }
        item.callback.complete_with_text(id, result, status, curl_result, local_code, text);
    }
    item.channel->idle_curl_easy(id);
    if (request) {
        request->response_body.reset();
    }
    if (body && _pool) {
        std::uint32_t capacity = 0;
        body->get_capacity(&capacity);
        body.reset();
        if (capacity != 0) {
            _pool->unalloc(capacity);
        }
    }
    change_trans_item_state(id, TRANS_STATE_FINISHED);
    return 0;
}

BrowserCode HttpEngine::alloc(std::uint32_t size, boost::shared_ptr<HttpMemoryBlock>& block) {
    if (!BASE_CHECK(size != 0)) {
        return 7;
    }
    if (!BASE_CHECK(_pool)) {
        return 5;
    }
    // A shortage fails this write at once: waiting here would stall the whole channel.
    return _pool->alloc(size, block);
}

BrowserCode HttpEngine::unalloc(std::uint32_t capacity) {
    if (!BASE_CHECK(capacity != 0)) {
        return 7;
    }
    if (!BASE_CHECK(_pool)) {
        return 5;
    }
    return _pool->unalloc(capacity);
}

BrowserCode HttpEngine::transform_string_to_http_memory_block(const std::string& text,
                                                              boost::shared_ptr<HttpMemoryBlock>& block) {
    if (!BASE_CHECK(_pool)) {
        return 5;
    }
    boost::shared_ptr<HttpMemoryBlock> made;
    if (text.empty() || _pool->alloc(static_cast<std::uint32_t>(text.size()), made) != 0 || !made) {
        BASE_CHECK(false);
        return 6;
    }
    unsigned char* begin = nullptr;
    std::uint32_t capacity = 0;
    if (!BASE_CHECK(made->get_begin(&begin) == 0 && begin != nullptr && made->get_capacity(&capacity) == 0 &&
                    capacity >= text.size())) {
        return 1;
    }
    std::memcpy(begin, text.data(), text.size());
    made->set_last(begin + text.size());
    block = made;
    return 0;
}

BrowserCode HttpEngine::transform_http_memory_block_to_string(const boost::shared_ptr<HttpMemoryBlock>& block,
                                                              std::string& text) {
    if (!block) {
        return 7;
    }
    if (!BASE_CHECK(_pool)) {
        return 5;
    }
    unsigned char* first = nullptr;
    std::uint32_t size = 0;
    if (!BASE_CHECK(block->get_first(&first) == 0 && first != nullptr && block->get_size(&size) == 0 && size != 0)) {
        return 7;
    }
    try {
        text.assign(reinterpret_cast<const char*>(first), size);
    } catch (const std::exception&) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "transform_http_memory_block_to_string failed len = %d ",
                     static_cast<int>(size));
    }
    return 0;
}

}  // namespace http
}  // namespace base
