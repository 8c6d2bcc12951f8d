#include "startupservice/httpsservice/https_service.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "startupservice/httpsservice/app_store_flag.h"
#include "startupservice/httpsservice/https_dns_manager.h"
#include "startupservice/httpsservice/https_request_handler.h"
#include "startupservice/httpsservice/https_request_processor.h"
#include "startupservice/httpsservice/service_handoff.h"
#include "base/util/ptree_json.h"
#include "startupservice/httpsservice/installation_certificate.h"

namespace service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct HttpsService::Impl {
    asio::io_context ioc;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<asio::ssl::context> ssl;
};

namespace {

std::int64_t boot_clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

http::response<http::string_body> make_text_response(int status, const std::string& body, const std::string& type,
                                                     const std::string& origin) {
    http::response<http::string_body> res{static_cast<http::status>(status), 11};
    res.set(http::field::connection, "close");
    res.set(http::field::content_type, type);
    res.body() = body;
    res.prepare_payload();
    if (!origin.empty()) {
        res.set(http::field::access_control_allow_methods, "POST,GET");
        res.set(http::field::access_control_allow_credentials, "true");
        res.set(http::field::access_control_allow_origin, origin);
    }
    res.keep_alive(false);
    return res;
}

}  // namespace

HttpsService::HttpsService(Options options) : _options(std::move(options)), _impl(new Impl) {
    if (!_options.clock) _options.clock = boot_clock_ms;
}

HttpsService::~HttpsService() {
    stop();
    if (_receiver_thread.joinable()) _receiver_thread.join();
    if (_timer_thread.joinable()) _timer_thread.join();
    if (_mach_fd >= 0) ::close(_mach_fd);
}

std::shared_ptr<const ServiceSettings> HttpsService::settings() const {
    return _options.settings ? _options.settings : current_settings();
}

std::string HttpsService::get_interface_key(const std::string& target) {
    auto q = target.find('?');
    std::string path = target.substr(0, q);
    if (!path.empty() && path != "/pemmet") return path;
    std::map<std::string, std::string> query;
    if (q != std::string::npos) parse_query_string(target.substr(q + 1), query);
    auto it = query.find("method");
    return it == query.end() ? std::string() : it->second;
}

int HttpsService::process_frequence_time(const std::string& target, std::int64_t& interval) {
    std::lock_guard<std::recursive_mutex> lock(_table_lock);
    std::int64_t now = _options.clock();
    std::string key = get_interface_key(target);
    if (key.empty()) return 1;
    auto it = _interval_table.find(key);
    if (it != _interval_table.end()) {
        if (it->second < now) interval = now - it->second;
    } else if (now > 0) {
        interval = now;
    }
    _interval_table[key] = now;
    for (auto e = _interval_table.begin(); e != _interval_table.end();) {
        if (now - e->second >= 60001)
            e = _interval_table.erase(e);
        else
            ++e;
    }
    return 0;
}

int HttpsService::start() {
    if (_bound_port.load() != 0) return 0;
    _tls = !_options.cert_file.empty() && !is_certificate_expired(_options.cert_file);
    if (_tls) {
        auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(ctx->native_handle(), TLS1_2_VERSION);
        ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv3);
        boost::system::error_code ec;
        ctx->use_certificate_chain_file(_options.cert_file, ec);
        ctx->use_private_key_file(_options.key_file, asio::ssl::context::pem, ec);
        if (ec) return 1;  // without the key no TLS port can work
        _impl->ssl = std::move(ctx);
    }
    for (int i = 0; i < _options.port_count; ++i) {
        int port = _options.base_port + i;
        try {
            auto acc = std::make_unique<tcp::acceptor>(_impl->ioc);
            tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
            acc->open(ep.protocol());
            // A replacement instance we start must not inherit the listening port.
            ::fcntl(acc->native_handle(), F_SETFD, FD_CLOEXEC);
            // Connections this bridge closed linger on the port; a replacement must still get it.
            acc->set_option(tcp::acceptor::reuse_address(true));
            acc->bind(ep);
            acc->listen(asio::socket_base::max_listen_connections);
            _impl->acceptor = std::move(acc);
            _bound_port = port;
            break;
        } catch (const std::exception&) {
            // busy port: try the next one
        }
    }
    _running = true;
    if (_options.receive_ipc) {
        if (AppStoreFlag::instance()) _mach_fd = create_mach_port();
        _receiver_thread = std::thread([this] { ipc_receive(); });
    }
    if (_bound_port.load() == 0) return 1;
    unsigned workers = _options.worker_threads > 0
                           ? static_cast<unsigned>(_options.worker_threads)
                           : std::max(8u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < workers; ++i) _workers.emplace_back([this] { accept_loop(); });
    _watchdog_thread = std::thread([this] { watchdog_loop(); });
    if (_tls) _timer_thread = std::thread([this] { restart_check_loop(); });
    return 0;
}

void HttpsService::accept_loop() {
    // Every worker accepts on the shared listener itself: no hand-over between threads.
    const int listener = _impl->acceptor->native_handle();
    asio::io_context ioc;  // one per thread, reused by its connections
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (!_running.load()) return;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(_conn_mutex);
            if (_stopped) {
                ::close(fd);
                return;
            }
            _open_fds[fd] =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(_options.connection_timeout_ms);
            ++_active;
        }
        serve_connection(fd, &ioc);
    }
}

void HttpsService::watchdog_loop() {
    std::unique_lock<std::mutex> lock(_conn_mutex);
    while (!_stopped) {
        auto now = std::chrono::steady_clock::now();
        // Wakes the blocked read or write; the worker then finishes the connection.
        for (const auto& open : _open_fds)
            if (open.second <= now) ::shutdown(open.first, SHUT_RDWR);
        _conn_cv.wait_for(lock, std::chrono::milliseconds(std::min(1000, _options.connection_timeout_ms)),
                          [this] { return _stopped; });
    }
}

namespace {

template <class Stream>
void answer_request(HttpsService& service, Stream& stream, const HttpsService::Options& options,
                    const std::shared_ptr<const ServiceSettings>& settings) {
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(options.header_limit));
    parser.body_limit(options.body_limit);
    boost::system::error_code ec;
    http::read(stream, buffer, parser, ec);
    if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
        ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor)
        return;
    if (ec) {
        int status = 400;
        std::string body = "{\"info\":\"Malformed request\"}";
        if (ec == http::error::header_limit) {
            status = 431;
            body = "{\"info\":\"Request header too large\"}";
        } else if (ec == http::error::body_limit) {
            status = 413;
            body = "{\"info\":\"Request body too large\"}";
        }
        auto res = make_text_response(status, body, "application/json", std::string());
        http::write(stream, res, ec);
        return;
    }
    auto& req = parser.get();
    if (req.method_string() == "OPTIONS") return;  // never answered: the connection just closes

    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& field : req) headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    std::string target(req.target());
    std::int64_t interval = 0;
    service.process_frequence_time(target, interval);
    HttpsRequestHandler handler(settings);
    handler.set_login_token_wait_ms(options.login_token_wait_ms);
    HandlerResponse answer = handler.handle(std::string(req.method_string()), target, headers, req.body(),
                                            req.has_content_length() || req.chunked(), interval,
                                            service.alloc_cookie());
    http::response<http::string_body> res{static_cast<http::status>(answer.status), 11};
    for (const auto& h : answer.headers) res.insert(h.first, h.second);
    res.body() = std::move(answer.body);
    res.keep_alive(false);
    http::write(stream, res, ec);
}

}  // namespace

void HttpsService::serve_connection(int fd, void* context) {
    auto& ioc = *static_cast<asio::io_context*>(context);
    std::unique_ptr<tcp::socket> sock;
    try {
        sock = std::make_unique<tcp::socket>(ioc, tcp::v4(), fd);
    } catch (const std::exception&) {
        forget_connection(fd);
        ::close(fd);
        return;
    }
    try {
        // The answer goes out in several writes; without this each waits for a delayed ACK.
        boost::system::error_code nodelay_ec;
        sock->set_option(tcp::no_delay(true), nodelay_ec);
        if (_tls) {
            beast::ssl_stream<tcp::socket&> stream(*sock, *_impl->ssl);
            boost::system::error_code ec;
            stream.handshake(asio::ssl::stream_base::server, ec);
            if (!ec) {
                answer_request(*this, stream, _options, settings());
                stream.shutdown(ec);
            }
        } else {
            answer_request(*this, *sock, _options, settings());
            boost::system::error_code ec;
            sock->shutdown(tcp::socket::shutdown_send, ec);
        }
    } catch (const std::exception&) {
        // the connection just ends
    }
    // Out of the table before the close: a number that can be reused must not be shut down.
    forget_connection(fd);
    boost::system::error_code ec;
    sock->close(ec);
    sock.reset();
    ioc.restart();
}

void HttpsService::forget_connection(int fd) {
    std::lock_guard<std::mutex> lock(_conn_mutex);
    _open_fds.erase(fd);
    --_active;
    if (_stopped && _active == 0) _conn_cv.notify_all();
}

int HttpsService::stop() {
    {
        std::lock_guard<std::mutex> lock(_conn_mutex);
        if (_stopped) return 0;
        _stopped = true;
        _running = false;
        // Wake blocked reads: the connection threads then finish on their own.
        for (const auto& open : _open_fds) ::shutdown(open.first, SHUT_RDWR);
        _conn_cv.notify_all();
    }
    if (_options.receive_ipc && !AppStoreFlag::instance())
        boost::interprocess::message_queue::remove(settings()->service_queue_name().c_str());
    if (_impl->acceptor) {
        ::shutdown(_impl->acceptor->native_handle(), SHUT_RDWR);  // wakes the blocked accept
        for (auto& worker : _workers)
            if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
        boost::system::error_code ec;
        _impl->acceptor->close(ec);
    }
    {
        std::unique_lock<std::mutex> lock(_conn_mutex);
        _conn_cv.wait(lock, [this] { return _active == 0; });
    }
    if (_watchdog_thread.joinable() && _watchdog_thread.get_id() != std::this_thread::get_id()) _watchdog_thread.join();
    return 0;
}

bool HttpsService::stopped() {
    std::lock_guard<std::mutex> lock(_conn_mutex);
    return _stopped;
}

void HttpsService::wait() {
    std::unique_lock<std::mutex> lock(_conn_mutex);
    _conn_cv.wait(lock, [this] { return _stopped; });
}


int HttpsService::process_ipc_message(const std::string& text) {
    try {
        auto tree = base::util::convert_string_to_ptree(text);
        if (!tree.get_child_optional("type")) return 5;
        long long type = 0;
        if (!parse_integer(tree.get<std::string>("type"), type)) return 0;
        if (type == 3) {
            std::string domain = tree.get<std::string>("domain", "");
            if (domain.empty()) return 0;
            HttpsDnsManager::instance().update_dns_ip_data(domain, tree.get<std::string>("ip_v4", ""),
                                                           tree.get<std::string>("ip_v6", ""));
        } else if (type == 2) {
            stop();
        }
        return 0;
    } catch (const std::exception&) {
        return 0;
    }
}

void HttpsService::ipc_receive() {
    if (AppStoreFlag::instance())
        ipc_receive_mach_msg();
    else
        ipc_receive_message_queue();
}

void HttpsService::ipc_receive_message_queue() {
    namespace bip = boost::interprocess;
    try {
        const std::string name = settings()->service_queue_name();
        bip::message_queue::remove(name.c_str());
        // Per user and 0600: no other user can place a message in it.
        bip::message_queue queue(bip::create_only, name.c_str(), 20, 1048576, bip::permissions(0600));
        struct stat info {};
        if (::stat(("/dev/shm/" + name).c_str(), &info) == 0 &&
            (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0))
            return;  // not our own private queue: read nothing from it
        std::unique_ptr<char[]> buffer(new char[1048576]);
        while (_running.load()) {
            bip::message_queue::size_type received = 0;
            unsigned int priority = 0;
            auto deadline = boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(1);
            if (!queue.timed_receive(buffer.get(), 1048576, received, priority, deadline)) continue;
            if (received == 0) continue;
            std::string text(buffer.get(), received);
            process_ipc_message(text);
            NotifyCenter::notify_ipc_message(text);
        }
    } catch (const std::exception&) {
        // no IPC for the rest of the run; requests are still served
    }
}

void HttpsService::ipc_receive_mach_msg() {
    if (_mach_fd < 0) return;
    timeval tv{1, 0};
    ::setsockopt(_mach_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    int on = 1;
    ::setsockopt(_mach_fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    char text[1024];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    while (_running.load()) {
        iovec iov{text, sizeof text - 1};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(_mach_fd, &msg, 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        bool own_user = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred cred{};
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                own_user = cred.uid == ::geteuid();
            }
        }
        if (!own_user) continue;  // a message from another user is refused
        text[n] = '\0';
        std::string message(text);
        process_ipc_message(message);
        NotifyCenter::notify_ipc_message(message);
    }
}

void HttpsService::restart_check_loop() {
    int interval = settings()->certificate_check_ms;
    std::unique_lock<std::mutex> lock(_conn_mutex);
    while (!_stopped) {
        if (_conn_cv.wait_for(lock, std::chrono::milliseconds(interval), [this] { return _stopped; })) break;
        lock.unlock();
        on_check_restart_timer();
        lock.lock();
    }
}

int HttpsService::on_check_restart_timer() {
    if (!_tls) return 0;
    if (!is_certificate_expired(_options.cert_file)) return 0;
    const int started = _options.start_replacement
                            ? _options.start_replacement()
                            : start_cumbrel_service_process(AppStoreFlag::instance() ? "install=appstore" : "");
    // Without a replacement the bridge would simply vanish; this one serves on and the next
    // check tries again.
    if (started != 0) return started;
    _replaced = true;
    stop();
    return 0;
}

namespace {

const char kServiceMachName[] = "com.tolmera.cumbrel_service";

bool mach_address(sockaddr_un& addr) {
    std::string folder = current_settings()->mach_dir();
    std::string path = folder + "/" + kServiceMachName;
    if (path.size() >= sizeof addr.sun_path) return false;
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

bool is_mas_process_running() {
    sockaddr_un addr{};
    if (!mach_address(addr)) return true;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    bool bound = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bound;
}

int create_mach_port() {
    std::string folder = current_settings()->mach_dir();
    ::mkdir(folder.c_str(), 0700);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) return -1;
    sockaddr_un addr{};
    if (!mach_address(addr)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // A name nobody answers on is left over from an instance that is gone.
        if (errno != EADDRINUSE || is_mas_process_running() || ::unlink(addr.sun_path) != 0 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

}  // namespace service
