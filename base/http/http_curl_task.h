#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include <curl/curl.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/browser_code.h"
#include "base/http/add_trans_task_cmd.h"
#include "base/http/http_curl_easy_callback.h"

namespace base {
namespace http {

class HttpCurlEasy;

// One transfer channel: a libcurl multi handle driven by the thread inside execute, fed by a
// command queue any thread may post to. The thread sleeps in curl_multi_poll and is woken
// by curl_multi_wakeup when a command arrives or the channel is destroyed.
class HttpCurlTask : public boost::enable_shared_from_this<HttpCurlTask> {
public:
    explicit HttpCurlTask(const HttpCurlEasyCallback& callback);
    ~HttpCurlTask();
    HttpCurlTask(const HttpCurlTask&) = delete;
    HttpCurlTask& operator=(const HttpCurlTask&) = delete;

    // While one lives on a thread, the commands that thread queues wake their channels
    // together when the last one ends: a batch of completions that each start a request
    // reaches the channel as one batch of commands.
    class WakeHold {
    public:
        WakeHold();
        ~WakeHold();
        WakeHold(const WakeHold&) = delete;
        WakeHold& operator=(const WakeHold&) = delete;
    };

    BrowserCode add_cmd(boost::shared_ptr<HttpCurlCmd> cmd);
    BrowserCode add_trans_task_cmd(boost::shared_ptr<AddTransTaskCmd> cmd);
    BrowserCode execute();
    bool is_need_startup();
    bool pred();
    BrowserCode destroy();
    BrowserCode set_max_easy_count(std::uint32_t count);
    BrowserCode set_opration_timeout(std::int32_t connect_timeout, std::int32_t idle_timeout, std::int32_t idle_wait_ms);
    BrowserCode set_proxy(std::int32_t type, const std::string& host, std::int32_t port, const std::string& user,
                          const std::string& password);
    BrowserCode set_curl_dns_hook(bool enabled, const std::string& entry);
    BrowserCode set_recv_speed(std::int64_t limit);
    BrowserCode set_send_speed(std::int64_t limit);
    // Cancels a running request, or takes a waiting one out and reports it cancelled.
    BrowserCode stop_curl_easy(std::int32_t id);
    BrowserCode set_idle_timeout(std::int32_t id, std::int32_t seconds);
    BrowserCode idle_curl_easy(std::int32_t id);
    BrowserCode get_response_header(std::int32_t id, const std::string& name, std::string& value);
    BrowserCode get_curl_info(std::int32_t id, int info, std::string& value);
    BrowserCode garbage_collect(std::int64_t age_ms);

    std::int64_t recv_speed() const { return _recv_speed.load(); }
    std::int64_t send_speed() const { return _send_speed.load(); }
    std::size_t idle_count();

private:
    struct Settings {
        std::int32_t connect_timeout = 0;
        std::int32_t idle_timeout = 0;
        std::int32_t proxy_type = -1;
        std::string proxy_host;
        std::int32_t proxy_port = 0;
        std::string proxy_user;
        std::string proxy_password;
    };

    HttpCurlEasy* get_curl_easy(const AddTransTaskCmd& cmd);
    BrowserCode init_curl_easy(HttpCurlEasy* easy, const AddTransTaskCmd& cmd);
    BrowserCode uninit_curl_easy(HttpCurlEasy* easy);
    BrowserCode put_idle_curl_easy(HttpCurlEasy* easy);
    void exe_list_cmd(std::list<boost::shared_ptr<HttpCurlCmd>>& list);
    void check_list_add_trans_task_cmd(CURLM* multi);
    int run_multi_perform(CURLM* multi);
    void check_multi_done(CURLM* multi);
    void report_failure(std::int32_t id, HttpTaskResult result, std::int32_t curl_code, std::int32_t local_code);
    Settings settings();
    void wake();

    HttpCurlEasyCallback _callback;
    std::uint32_t _max_running = 1000;
    boost::recursive_mutex _running_lock;
    std::map<std::int32_t, HttpCurlEasy*> _running;
    boost::recursive_mutex _completed_lock;
    std::map<std::int32_t, HttpCurlEasy*> _cookie_to_complete_easy;
    boost::recursive_mutex _idle_lock;
    std::list<HttpCurlEasy*> _idle;
    boost::recursive_mutex _queue_lock;
    boost::condition_variable_any _queue_condition;
    std::list<boost::shared_ptr<HttpCurlCmd>> _queue;
    bool _running_flag = false;
    bool _stop = false;
    CURLM* _multi = nullptr;  // under the queue lock, while a thread runs
    boost::recursive_mutex _pending_lock;
    std::list<boost::shared_ptr<AddTransTaskCmd>> _pending;
    std::atomic<std::int64_t> _recv_speed{0};
    std::atomic<std::int64_t> _send_speed{0};
    std::atomic<std::int32_t> _idle_wait{0};
    boost::recursive_mutex _settings_lock;
    Settings _settings;
    bool _dns_enabled = false;
    std::string _dns_entry;
};

}  // namespace http
}  // namespace base
