#include "base/http/http_curl_task.h"

#include <algorithm>
#include <vector>

#include <boost/chrono.hpp>

#include "base/http/http_curl_easy.h"
#include "base/http/http_engine.h"
#include "base/internal_log.h"
#include "base/platform/platform_time.h"
#include "base/util/curl_proxy.h"

namespace base {
namespace http {

namespace {
constexpr int kPollMs = 1000;
constexpr long kMaxCachedConnections = 256;
}  // namespace

HttpCurlTask::HttpCurlTask(const HttpCurlEasyCallback& callback) : _callback(callback) {}

HttpCurlTask::~HttpCurlTask() {
    std::list<boost::shared_ptr<AddTransTaskCmd>> waiting;
    {
        boost::recursive_mutex::scoped_lock lock(_pending_lock);
        waiting.swap(_pending);
    }
    {
        boost::recursive_mutex::scoped_lock lock(_queue_lock);
        for (const auto& cmd : _queue) {
            auto request = boost::dynamic_pointer_cast<AddTransTaskCmd>(cmd);
            if (request) {
                waiting.push_back(request);
            }
        }
        _queue.clear();
    }
    for (const auto& cmd : waiting) {
        report_failure(cmd->id, HTTP_TASK_RESULT_FAILED, CURLE_FAILED_INIT, 0);
    }
    std::map<std::int32_t, HttpCurlEasy*> running;
    {
        boost::recursive_mutex::scoped_lock lock(_running_lock);
        running.swap(_running);
    }
    for (auto& entry : running) {
        entry.second->set_curl_result(CURLE_ABORTED_BY_CALLBACK);
        entry.second->set_curl_easy_state(ECURL_EASY_STATE_COMPLETE);
        delete entry.second;
    }
    {
        boost::recursive_mutex::scoped_lock lock(_completed_lock);
        for (auto& entry : _cookie_to_complete_easy) {
            delete entry.second;
        }
        _cookie_to_complete_easy.clear();
    }
    boost::recursive_mutex::scoped_lock lock(_idle_lock);
    for (HttpCurlEasy* easy : _idle) {
        delete easy;
    }
    _idle.clear();
}

void HttpCurlTask::report_failure(std::int32_t id, HttpTaskResult result, std::int32_t curl_code,
                                  std::int32_t local_code) {
    if (_callback.on_http_task_complete) {
        _callback.on_http_task_complete(id, result, 0, curl_code, local_code, boost::shared_ptr<HttpMemoryBlock>());
    }
}

namespace {
thread_local int t_wake_hold_depth = 0;
thread_local std::vector<boost::shared_ptr<HttpCurlTask>>* t_to_wake = nullptr;
}  // namespace

HttpCurlTask::WakeHold::WakeHold() {
    ++t_wake_hold_depth;
}

HttpCurlTask::WakeHold::~WakeHold() {
    if (--t_wake_hold_depth != 0 || t_to_wake == nullptr) {
        return;
    }
    std::vector<boost::shared_ptr<HttpCurlTask>> channels;
    channels.swap(*t_to_wake);
    for (const auto& channel : channels) {
        channel->wake();
    }
}

void HttpCurlTask::wake() {
    {
        boost::recursive_mutex::scoped_lock lock(_queue_lock);
        if (_multi != nullptr) {
            curl_multi_wakeup(_multi);
        }
    }
    _queue_condition.notify_one();
}

BrowserCode HttpCurlTask::add_cmd(boost::shared_ptr<HttpCurlCmd> cmd) {
    if (!BASE_CHECK(cmd)) {
        return 7;
    }
    {
        boost::recursive_mutex::scoped_lock lock(_queue_lock);
        _queue.push_back(cmd);
    }
    if (t_wake_hold_depth > 0) {
        static thread_local std::vector<boost::shared_ptr<HttpCurlTask>> held;
        t_to_wake = &held;
        if (std::find(held.begin(), held.end(), shared_from_this()) == held.end()) {
            held.push_back(shared_from_this());
        }
        return 0;
    }
    wake();
    return 0;
}

BrowserCode HttpCurlTask::add_trans_task_cmd(boost::shared_ptr<AddTransTaskCmd> cmd) {
    if (!BASE_CHECK(cmd)) {
        return 7;
    }
    boost::recursive_mutex::scoped_lock lock(_pending_lock);
    _pending.push_back(cmd);
    return 0;
}

bool HttpCurlTask::is_need_startup() {
    boost::recursive_mutex::scoped_lock lock(_queue_lock);
    return !_running_flag && !_stop && !_queue.empty();
}

bool HttpCurlTask::pred() {
    return _stop || !_queue.empty();
}

BrowserCode HttpCurlTask::destroy() {
    {
        boost::recursive_mutex::scoped_lock lock(_queue_lock);
        _stop = true;
        if (_multi != nullptr) {
            curl_multi_wakeup(_multi);
        }
    }
    _queue_condition.notify_all();
    return 0;
}

BrowserCode HttpCurlTask::execute() {
    std::list<boost::shared_ptr<HttpCurlCmd>> list;
    {
        boost::recursive_mutex::scoped_lock lock(_queue_lock);
        if (_running_flag) {
            return 1;
        }
        list.swap(_queue);
        _running_flag = !list.empty();
    }
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) {
        boost::recursive_mutex::scoped_lock lock(_queue_lock);
        _running_flag = false;
        return 1;
    }
    // libcurl's default keeps four connections per transfer on the handle at that moment:
    // between a completion and the caller's next request that number dips, and warm TLS
    // connections would be closed only to be opened again. A fixed cap keeps them, and
    // bounds the descriptors four channels can hold.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
    {
        boost::recursive_mutex::scoped_lock lock(_queue_lock);
        if (_stop) {
            _running_flag = false;
            curl_multi_cleanup(multi);
            return 1;
        }
        _multi = multi;
    }
    int running = 0;
    while (!list.empty() || running > 0) {
        int active = 0;
        {
            // The events of this round reach the network loop together.
            HttpEngine::EventHold hold;
            exe_list_cmd(list);
            check_list_add_trans_task_cmd(multi);
            running = run_multi_perform(multi);
            active = running;
            // Finished transfers are reported before the wait, not after the next event.
            check_multi_done(multi);
        }
        {
            boost::recursive_mutex::scoped_lock lock(_pending_lock);
            running += static_cast<int>(_pending.size());
        }
        {
            boost::recursive_mutex::scoped_lock lock(_running_lock);
            running = std::max(running, static_cast<int>(_running.size()));
        }
        const std::int32_t idle_wait = _idle_wait.load();
        if (running <= 0 && idle_wait >= 1) {
            boost::recursive_mutex::scoped_lock lock(_queue_lock);
            if (_queue.empty() && !_stop) {
                auto self = shared_from_this();
                _queue_condition.wait_for(lock, boost::chrono::milliseconds(idle_wait),
                                          [self] { return self->pred(); });
            }
        }
        {
            boost::recursive_mutex::scoped_lock lock(_queue_lock);
            list.swap(_queue);
            _queue.clear();
            if (list.empty() && running <= 0) {
                _running_flag = false;
            }
        }
        bool stop = false;
        {
            boost::recursive_mutex::scoped_lock lock(_queue_lock);
            stop = _stop;
        }
        if (stop) {
            break;
        }
        // A command queued after the swap wakes this wait at once (curl_multi_wakeup).
        if (list.empty() && active > 0) {
            const CURLMcode code = curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
            if (code != CURLM_OK) {
                internal_log(LOG_ERROR, BASE_LOG_TAGS, "run_multi_perform poll error %d", static_cast<int>(code));
            }
        }
    }
    {
        boost::recursive_mutex::scoped_lock lock(_queue_lock);
        _multi = nullptr;
    }
    // Transfers still on the handle are taken off before it goes; the destructor reports them.
    {
        boost::recursive_mutex::scoped_lock lock(_running_lock);
        for (auto& entry : _running) {
            curl_multi_remove_handle(multi, entry.second->handle());
        }
    }
    curl_multi_cleanup(multi);
    boost::recursive_mutex::scoped_lock lock(_queue_lock);
    if (_stop) {
        _running_flag = false;
        // Commands that came with the stop are not run: their requests fail.
        for (const auto& cmd : list) {
            auto request = boost::dynamic_pointer_cast<AddTransTaskCmd>(cmd);
            if (request) {
                report_failure(request->id, HTTP_TASK_RESULT_FAILED, CURLE_FAILED_INIT, 0);
            }
        }
        return 1;
    }
    return 0;
}

void HttpCurlTask::exe_list_cmd(std::list<boost::shared_ptr<HttpCurlCmd>>& list) {
    for (const auto& cmd : list) {
        if (!BASE_CHECK(cmd)) {
            continue;
        }
        const BrowserCode code = cmd->do_work(this);
        BASE_CHECK(code == 0);
    }
    list.clear();
}

void HttpCurlTask::check_list_add_trans_task_cmd(CURLM* multi) {
    for (;;) {
        std::size_t running_size = 0;
        {
            boost::recursive_mutex::scoped_lock lock(_running_lock);
            running_size = _running.size();
        }
        boost::shared_ptr<AddTransTaskCmd> cmd;
        {
            boost::recursive_mutex::scoped_lock lock(_pending_lock);
            if (running_size >= _max_running || _pending.empty()) {
                return;
            }
            cmd = _pending.front();
            _pending.pop_front();
        }
        if (!BASE_CHECK(cmd)) {
            continue;
        }
        HttpCurlEasy* easy = get_curl_easy(*cmd);
        if (easy == nullptr || easy->handle() == nullptr) {
            delete easy;
            report_failure(cmd->id, HTTP_TASK_RESULT_FAILED, CURLE_COULDNT_CONNECT, 6);
            continue;
        }
        bool inserted = false;
        {
            boost::recursive_mutex::scoped_lock lock(_running_lock);
            inserted = _running.emplace(cmd->id, easy).second;
        }
        if (!inserted) {
            put_idle_curl_easy(easy);
            report_failure(cmd->id, HTTP_TASK_RESULT_FAILED, CURLE_REMOTE_FILE_NOT_FOUND, 6);
            BASE_CHECK(false);
            continue;
        }
        easy->set_trans_task_cmd(cmd);
        curl_multi_add_handle(multi, easy->handle());
        easy->set_curl_easy_state(ECURL_EASY_STATE_RUNNING);
    }
}

int HttpCurlTask::run_multi_perform(CURLM* multi) {
    int running = 0;
    curl_multi_perform(multi, &running);
    return running;
}

void HttpCurlTask::check_multi_done(CURLM* multi) {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (!BASE_CHECK(message->msg == CURLMSG_DONE)) {
            continue;
        }
        HttpCurlEasy* easy = nullptr;
        {
            boost::recursive_mutex::scoped_lock lock(_running_lock);
            char* data = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &data);
            easy = reinterpret_cast<HttpCurlEasy*>(data);
            if (!BASE_CHECK(easy != nullptr)) {
                curl_multi_remove_handle(multi, message->easy_handle);
                continue;
            }
            _running.erase(easy->request_id());
        }
        const CURLcode result = message->data.result;
        const std::int32_t id = easy->request_id();
        BASE_CHECK(curl_multi_remove_handle(multi, easy->handle()) == CURLM_OK);
        easy->set_curl_result(result);
        bool inserted = false;
        {
            boost::recursive_mutex::scoped_lock lock(_completed_lock);
            inserted = _cookie_to_complete_easy.emplace(id, easy).second;
        }
        if (!inserted) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, " _cookie_to_complete_easy.insert cookie = %d", id);
            put_idle_curl_easy(easy);
            continue;
        }
        easy->set_curl_easy_state(ECURL_EASY_STATE_COMPLETE);
    }
}

HttpCurlTask::Settings HttpCurlTask::settings() {
    boost::recursive_mutex::scoped_lock lock(_settings_lock);
    return _settings;
}

HttpCurlEasy* HttpCurlTask::get_curl_easy(const AddTransTaskCmd& cmd) {
    HttpCurlEasy* easy = nullptr;
    {
        boost::recursive_mutex::scoped_lock lock(_idle_lock);
        if (!_idle.empty()) {
            easy = _idle.back();
            _idle.pop_back();
        }
    }
    if (easy == nullptr) {
        easy = new (std::nothrow) HttpCurlEasy(_callback);
        if (easy == nullptr) {
            return nullptr;
        }
    }
    init_curl_easy(easy, cmd);
    return easy;
}

BrowserCode HttpCurlTask::init_curl_easy(HttpCurlEasy* easy, const AddTransTaskCmd& cmd) {
    if (!BASE_CHECK(easy != nullptr && easy->handle() != nullptr)) {
        return 7;
    }
    CURL* curl = easy->handle();
    const Settings s = settings();
    BASE_CHECK(curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(_recv_speed.load())) ==
               CURLE_OK);
    BASE_CHECK(curl_easy_setopt(curl, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(_send_speed.load())) ==
               CURLE_OK);
    BASE_CHECK(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(s.connect_timeout)) == CURLE_OK);
    // The channel's limit is an idle limit: a transfer that moves less than a byte per second
    // for that long ends, a slow but steady one does not.
    BASE_CHECK(curl_easy_setopt(curl, CURLOPT_TIMEOUT, 0L) == CURLE_OK);
    BASE_CHECK(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, s.idle_timeout > 0 ? 1L : 0L) == CURLE_OK);
    BASE_CHECK(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(s.idle_timeout)) == CURLE_OK);
    BASE_CHECK(curl_easy_setopt(curl, CURLOPT_PROXY, nullptr) == CURLE_OK);
    if (!cmd.resolve_entry.empty()) {
        curl_slist* list = curl_slist_append(nullptr, cmd.resolve_entry.c_str());
        easy->set_http_dns(list);
    }
    if (_callback.set_curl_proxy) {
        if (s.proxy_type < 0) {
            return _callback.set_curl_proxy(curl, CURLPROXY_HTTP, "", 0, "", "");
        }
        return _callback.set_curl_proxy(curl, s.proxy_type, s.proxy_host, s.proxy_port, s.proxy_user,
                                        s.proxy_password);
    }
    if (s.proxy_type < 0) {
        return util::set_curl_proxy(curl, CURLPROXY_HTTP, "", 0, "", "");
    }
    return util::set_curl_proxy(curl, s.proxy_type, s.proxy_host, s.proxy_port, s.proxy_user, s.proxy_password);
}

BrowserCode HttpCurlTask::uninit_curl_easy(HttpCurlEasy* easy) {
    if (!BASE_CHECK(easy != nullptr)) {
        return 7;
    }
    CURL* curl = easy->handle();
    if (curl == nullptr) {
        return 7;
    }
    curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 0L);
    curl_easy_setopt(curl, CURLOPT_PROXY, nullptr);
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, nullptr);
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, nullptr);
    curl_easy_setopt(curl, CURLOPT_PROXYTYPE, 0L);
    return 0;
}

BrowserCode HttpCurlTask::put_idle_curl_easy(HttpCurlEasy* easy) {
    if (!BASE_CHECK(easy != nullptr)) {
        return 7;
    }
    easy->set_curl_easy_state(ECURL_EASY_STATE_IDLE);
    uninit_curl_easy(easy);
    boost::recursive_mutex::scoped_lock lock(_idle_lock);
    _idle.push_back(easy);
    return 0;
}

BrowserCode HttpCurlTask::set_max_easy_count(std::uint32_t count) {
    if (!BASE_CHECK(count != 0)) {
        return 7;
    }
    _max_running = count;
    return 0;
}

BrowserCode HttpCurlTask::set_opration_timeout(std::int32_t connect_timeout, std::int32_t idle_timeout,
                                               std::int32_t idle_wait_ms) {
    boost::recursive_mutex::scoped_lock lock(_settings_lock);
    _settings.connect_timeout = std::max(connect_timeout, 0);
    _settings.idle_timeout = std::max(idle_timeout, 0);
    _idle_wait.store(std::max(idle_wait_ms, 0));
    return 0;
}

BrowserCode HttpCurlTask::set_proxy(std::int32_t type, const std::string& host, std::int32_t port,
                                    const std::string& user, const std::string& password) {
    if (type == util::NETWORK_PROXY_NONE) {
        boost::recursive_mutex::scoped_lock lock(_settings_lock);
        _settings.proxy_type = -1;
        _settings.proxy_host.clear();
        _settings.proxy_port = 0;
        _settings.proxy_user.clear();
        _settings.proxy_password.clear();
        return 0;
    }
    if (type < util::NETWORK_PROXY_HTTP || type > util::NETWORK_PROXY_SOCKS5) {
        BASE_CHECK(false);
        return 7;
    }
    if (!BASE_CHECK(!host.empty() && port > 0)) {
        return 7;
    }
    std::int32_t curl_type = 0;
    const int code = util::convert_proxy_type(static_cast<util::NetworkProxyType>(type), curl_type);
    if (!BASE_CHECK(code == 0)) {
        return code;
    }
    boost::recursive_mutex::scoped_lock lock(_settings_lock);
    _settings.proxy_type = curl_type;
    _settings.proxy_host = host;
    _settings.proxy_port = port;
    _settings.proxy_user = user;
    _settings.proxy_password = password;
    return 0;
}

BrowserCode HttpCurlTask::set_curl_dns_hook(bool enabled, const std::string& entry) {
    boost::recursive_mutex::scoped_lock lock(_settings_lock);
    _dns_enabled = enabled;
    _dns_entry = entry;
    return 0;
}

BrowserCode HttpCurlTask::set_recv_speed(std::int64_t limit) {
    if (!BASE_CHECK(limit >= 0)) {
        limit = 0;
    }
    _recv_speed.store(limit);
    boost::recursive_mutex::scoped_lock lock(_running_lock);
    for (auto& entry : _running) {
        if (!BASE_CHECK(entry.second != nullptr)) {
            continue;
        }
        BASE_CHECK(curl_easy_setopt(entry.second->handle(), CURLOPT_MAX_RECV_SPEED_LARGE,
                                    static_cast<curl_off_t>(limit)) == CURLE_OK);
    }
    return 0;
}

BrowserCode HttpCurlTask::set_send_speed(std::int64_t limit) {
    if (!BASE_CHECK(limit >= 0)) {
        limit = 0;
    }
    _send_speed.store(limit);
    boost::recursive_mutex::scoped_lock lock(_running_lock);
    for (auto& entry : _running) {
        if (!BASE_CHECK(entry.second != nullptr)) {
            continue;
        }
        BASE_CHECK(curl_easy_setopt(entry.second->handle(), CURLOPT_MAX_SEND_SPEED_LARGE,
                                    static_cast<curl_off_t>(limit)) == CURLE_OK);
    }
    return 0;
}

BrowserCode HttpCurlTask::stop_curl_easy(std::int32_t id) {
    {
        boost::recursive_mutex::scoped_lock lock(_running_lock);
        auto it = _running.find(id);
        if (it != _running.end() && it->second != nullptr) {
            it->second->cancel_request();
            return 0;
        }
    }
    boost::shared_ptr<AddTransTaskCmd> waiting;
    {
        boost::recursive_mutex::scoped_lock lock(_pending_lock);
        for (auto it = _pending.begin(); it != _pending.end(); ++it) {
            if ((*it)->id == id) {
                waiting = *it;
                _pending.erase(it);
                break;
            }
        }
    }
    if (!waiting) {
        return 1;
    }
    report_failure(id, HTTP_TASK_RESULT_CANCELLED, CURLE_ABORTED_BY_CALLBACK, 0);
    return 0;
}

BrowserCode HttpCurlTask::set_idle_timeout(std::int32_t id, std::int32_t seconds) {
    boost::recursive_mutex::scoped_lock lock(_running_lock);
    auto it = _running.find(id);
    if (it == _running.end() || it->second == nullptr) {
        return 1;
    }
    if (curl_easy_setopt(it->second->handle(), CURLOPT_TIMEOUT, static_cast<long>(seconds)) != CURLE_OK) {
        return 1;
    }
    internal_log(LOG_ERROR, BASE_LOG_TAGS, "HttpCurlTask::set_idle_timeout idle_timeout=%d", seconds);
    return 0;
}

BrowserCode HttpCurlTask::idle_curl_easy(std::int32_t id) {
    HttpCurlEasy* easy = nullptr;
    {
        boost::recursive_mutex::scoped_lock lock(_completed_lock);
        auto it = _cookie_to_complete_easy.find(id);
        if (it == _cookie_to_complete_easy.end() || it->second == nullptr) {
            return 1;
        }
        easy = it->second;
        _cookie_to_complete_easy.erase(it);
    }
    return put_idle_curl_easy(easy);
}

BrowserCode HttpCurlTask::get_response_header(std::int32_t id, const std::string& name, std::string& value) {
    if (!BASE_CHECK(!name.empty())) {
        return 7;
    }
    boost::recursive_mutex::scoped_lock lock(_completed_lock);
    auto it = _cookie_to_complete_easy.find(id);
    if (it == _cookie_to_complete_easy.end() || it->second == nullptr) {
        return 1;
    }
    return it->second->get_response_header(name, value);
}

BrowserCode HttpCurlTask::get_curl_info(std::int32_t id, int info, std::string& value) {
    boost::recursive_mutex::scoped_lock lock(_completed_lock);
    auto it = _cookie_to_complete_easy.find(id);
    if (it == _cookie_to_complete_easy.end() || it->second == nullptr) {
        return 1;
    }
    return it->second->get_curl_info(info, value);
}

BrowserCode HttpCurlTask::garbage_collect(std::int64_t age_ms) {
    std::vector<HttpCurlEasy*> taken;
    {
        boost::recursive_mutex::scoped_lock lock(_idle_lock);
        const std::int64_t now = platform::get_tick_count();
        for (auto it = _idle.begin(); it != _idle.end();) {
            if (*it == nullptr || now > (*it)->last_access() + age_ms) {
                BASE_CHECK(*it != nullptr);
                taken.push_back(*it);
                it = _idle.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (HttpCurlEasy* easy : taken) {
        delete easy;
    }
    return 0;
}

std::size_t HttpCurlTask::idle_count() {
    boost::recursive_mutex::scoped_lock lock(_idle_lock);
    return _idle.size();
}

}  // namespace http
}  // namespace base
