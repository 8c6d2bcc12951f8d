#pragma once

// The bridge's HTTP(S) server on 127.0.0.1: the first free port of a small range,
// TLS 1.2 while the certificate is valid and plain HTTP otherwise, one request per
// connection, answers decided by HttpsRequestHandler. It also receives the main
// application's messages and checks its certificate on a timer, handing over to a new
// instance of the program when the certificate is about to end.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <chrono>
#include <vector>
#include <string>
#include <thread>

#include "startupservice/httpsservice/notify_center.h"
#include "startupservice/httpsservice/service_settings.h"

namespace service {

class HttpsService : public NotifyCenter {
public:
    struct Options {
        int base_port = 10000;
        int port_count = 20;
        std::string cert_file;   // PEM certificate chain
        std::string key_file;    // PEM private key
        std::size_t header_limit = 16 * 1024;
        std::size_t body_limit = 1024 * 1024;
        // Milliseconds since boot; replaceable so the request-frequency rule can be driven.
        std::function<std::int64_t()> clock;
        // Empty: the process-wide settings.
        std::shared_ptr<const ServiceSettings> settings;
        bool receive_ipc = false;  // the program turns it on
        int login_token_wait_ms = 2000;
        // Connections are served by a fixed set of threads; one that has not finished in
        // this time is cut off so it cannot hold a thread for ever.
        int worker_threads = 0;  // 0: one per core, at least 8
        int connection_timeout_ms = 30000;
        // Starts the replacement instance when the certificate is about to end; the
        // service's own program unless set.
        std::function<int()> start_replacement;
    };

    explicit HttpsService(Options options);
    ~HttpsService() override;
    HttpsService(const HttpsService&) = delete;
    HttpsService& operator=(const HttpsService&) = delete;

    // Binds the first free port and serves on background threads. 0 success, 1 no port.
    int start();
    // Closes the listener and every open connection, ends the receiver and the timer.
    // Harmless when repeated, also from the receiver or timer thread.
    int stop();
    // Blocks until stop() is called from elsewhere.
    void wait();

    int bound_port() const { return _bound_port.load(); }
    bool tls_mode() const { return _tls; }
    bool stopped();
    // True once the certificate check started a replacement.
    bool replaced() const { return _replaced.load(); }

    // Interval since the previous request with the same key; 1 when the target has none.
    int process_frequence_time(const std::string& target, std::int64_t& interval);
    static std::string get_interface_key(const std::string& target);
    std::int64_t alloc_cookie() { return ++_cookie; }

    // Acts on the messages meant for the service itself: 2 stop, 3 DNS table update.
    int process_ipc_message(const std::string& text);
    int on_check_restart_timer();

    struct Impl;

private:
    void accept_loop();
    void watchdog_loop();
    // context: the serving thread's own asio::io_context.
    void serve_connection(int fd, void* context);
    void forget_connection(int fd);
    void ipc_receive();
    void ipc_receive_message_queue();
    void ipc_receive_mach_msg();
    void restart_check_loop();
    std::shared_ptr<const ServiceSettings> settings() const;

    Options _options;
    std::unique_ptr<Impl> _impl;
    std::atomic<int> _bound_port{0};
    bool _tls = true;
    std::atomic<bool> _running{false};
    std::atomic<bool> _replaced{false};
    std::atomic<std::int64_t> _cookie{0};
    std::thread _receiver_thread;
    std::thread _timer_thread;
    int _mach_fd = -1;

    std::recursive_mutex _table_lock;
    std::map<std::string, std::int64_t> _interval_table;

    std::mutex _conn_mutex;
    std::condition_variable _conn_cv;
    std::map<int, std::chrono::steady_clock::time_point> _open_fds;  // fd to its deadline
    std::vector<std::thread> _workers;
    std::thread _watchdog_thread;
    int _active = 0;
    bool _stopped = false;
};

// App-store edition's name: a datagram socket in the per-user runtime folder. True when a
// running instance holds it.
bool is_mas_process_running();
// Binds the name; -1 when another instance holds it or it cannot be made.
int create_mach_port();

}  // namespace service
