#pragma once

// The bridge's HTTP(S) server on 127.0.0.1: the first free port of a small range,
// TLS 1.2 while the certificate is valid and plain HTTP otherwise, one request per
// connection, answers decided by HttpsRequestHandler. Connections are served
// asynchronously on a few I/O threads, answers worked out on a worker pool. It also
// receives the main application's messages and checks its certificate on a timer, handing
// over to a new instance of the program when the certificate is about to end.
//
// start() runs on the owner's thread; stop() may come at any moment from any thread (the
// receiver, the timer, a signal waiter), also while start() is still running, and only
// signals; the threads are joined by uninitialize() or the destructor, on the owner's thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "startupservice/httpsservice/https_connection.h"
#include "startupservice/httpsservice/notify_center.h"
#include "startupservice/httpsservice/service_settings.h"

namespace service {

class RepeatGate;

class HttpsService : public NotifyCenter, public ConnectionOwner {
public:
    struct Options {
        int base_port = 10000;
        int port_count = 20;
        std::string cert_file;   // PEM certificate chain
        std::string key_file;    // PEM private key
        std::size_t header_limit = 16 * 1024;
        std::size_t body_limit = 1024 * 1024;
        // Milliseconds since boot; replaceable so the repeat rule can be driven.
        std::function<std::int64_t()> clock;
        // Empty: the process-wide settings.
        std::shared_ptr<const ServiceSettings> settings;
        bool receive_ipc = false;  // the program turns it on
        int login_token_wait_ms = 2000;
        int worker_threads = 5;   // work out the answers
        int io_threads = 0;       // socket I/O and TLS; 0: one per core, at most 8
        // A client has this long for the TLS handshake and its request head, and this long
        // again for the body and for taking the answer.
        int head_timeout_ms = 5000;
        int request_timeout_ms = 15000;
        // Open connections per peer address; past it the peer's oldest idle one is closed.
        std::size_t per_peer_limit = 256;
        // Starts the replacement instance when the certificate is about to end; the
        // service's own program unless set.
        std::function<int()> start_replacement;
    };

    explicit HttpsService(Options options);
    ~HttpsService() override;
    HttpsService(const HttpsService&) = delete;
    HttpsService& operator=(const HttpsService&) = delete;

    // Binds the first free port and serves on background threads; the receiver of the
    // main application's messages starts last. 0 success, 1 no port (or stopped meanwhile),
    // 4 a thread could not be made.
    int start();
    // Closes the listener and every open connection and ends the receiver and the timer.
    // Only signals: safe at any moment, repeated, and from any thread.
    int stop();
    // Blocks until stop() was called.
    void wait();
    // stop(), then joins every thread. On the owner's thread only.
    int uninitialize();

    int bound_port() const { return _bound_port.load(); }
    bool tls_mode() const { return _tls; }
    bool stopped();
    // True once the certificate check started a replacement.
    bool replaced() const { return _replaced.load(); }
    std::size_t open_connections();
    // Entries of the repeat gate's table.
    std::size_t repeat_entries();
    std::int64_t alloc_cookie() { return ++_cookie; }

    // Acts on the messages meant for the service itself: 2 stop, 3 DNS table update.
    int process_ipc_message(const std::string& text);
    int on_check_restart_timer();

    // ConnectionOwner
    const Limits& connection_limits() const override { return _limits; }
    bool answer_async(std::shared_ptr<HttpsConnection> connection, std::string method, std::string target,
                      std::vector<std::pair<std::string, std::string>> headers, std::string body,
                      bool has_content_length) override;
    void connection_busy(std::uint64_t id) override;
    void connection_closed(std::uint64_t id) override;

    struct Impl;

private:
    bool bind_port();
    bool make_tls_context();
    void accept_next();
    void on_accept(const boost::system::error_code& error, boost::asio::ip::tcp::socket socket);
    void admit(boost::asio::ip::tcp::socket socket);
    void ipc_receive();
    void ipc_receive_message_queue();
    void ipc_receive_mach_msg();
    void start_restart_timer();
    std::shared_ptr<const ServiceSettings> settings() const;

    Options _options;
    Limits _limits;
    std::unique_ptr<Impl> _impl;
    std::shared_ptr<RepeatGate> _gate;
    std::atomic<int> _bound_port{0};
    bool _tls = true;
    std::atomic<bool> _running{false};
    std::atomic<bool> _replaced{false};
    std::atomic<std::int64_t> _cookie{0};
    std::atomic<std::uint64_t> _next_connection{0};
    int _mach_fd = -1;

    // Guards the flags below and the thread list: start() adds, uninitialize() joins.
    std::mutex _state_mutex;
    std::condition_variable _state_cv;
    bool _started = false;
    bool _stopped = false;
    std::vector<std::thread> _threads;
    std::thread _receiver_thread;
};

// App-store edition's name: a datagram socket in the per-user runtime folder. True when a
// running instance holds it.
bool is_mas_process_running();
// Binds the name; -1 when another instance holds it or it cannot be made.
int create_mach_port();

}  // namespace service
