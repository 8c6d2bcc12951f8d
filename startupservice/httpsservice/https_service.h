#pragma once

// The bridge's HTTP(S) server on 127.0.0.1: the first free port of a small range,
// TLS 1.2 while the certificate is valid and plain HTTP otherwise, one request per
// connection, answers decided by HttpsRequestProcessor.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace service {

class HttpsService {
public:
    struct Options {
        int base_port = 10000;
        int port_count = 20;
        std::string cert_file;   // PEM certificate chain
        std::string key_file;    // PEM private key
        std::string trusted_domain = "tolmera.com";
        std::size_t header_limit = 16 * 1024;
        std::size_t body_limit = 1024 * 1024;
        // Milliseconds since boot; replaceable so the request-frequency rule can be driven.
        std::function<std::int64_t()> clock;
    };

    explicit HttpsService(Options options);
    ~HttpsService();
    HttpsService(const HttpsService&) = delete;
    HttpsService& operator=(const HttpsService&) = delete;

    // Binds the first free port and serves on background threads. 0 success, 1 no port.
    int start();
    // Closes the listener and every open connection. Harmless when repeated.
    int stop();
    // Blocks until stop() is called from elsewhere.
    void wait();

    int bound_port() const { return _bound_port.load(); }
    bool tls_mode() const { return _tls; }

    // Interval since the previous request with the same key; 1 when the target has none.
    int process_frequence_time(const std::string& target, std::int64_t& interval);
    static std::string get_interface_key(const std::string& target);
    std::int64_t alloc_cookie() { return ++_cookie; }

    struct Impl;

private:
    void accept_loop();
    void serve_connection(int fd);

    Options _options;
    std::unique_ptr<Impl> _impl;
    std::atomic<int> _bound_port{0};
    bool _tls = true;
    std::atomic<bool> _running{false};
    std::atomic<std::int64_t> _cookie{0};
    std::thread _server_thread;

    std::recursive_mutex _table_lock;
    std::map<std::string, std::int64_t> _interval_table;

    std::mutex _conn_mutex;
    std::condition_variable _conn_cv;
    std::set<int> _open_fds;
    int _active = 0;
    bool _stopped = false;
};

}  // namespace service
