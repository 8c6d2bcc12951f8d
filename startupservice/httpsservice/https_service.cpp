#include "startupservice/httpsservice/https_service.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/timer/async_timer.h"
#include "base/util/ptree_json.h"
#include "startupservice/base/message_loop_manager.h"
#include "startupservice/httpsservice/app_store_flag.h"
#include "startupservice/httpsservice/https_dns_manager.h"
#include "startupservice/httpsservice/https_request_handler.h"
#include "startupservice/httpsservice/https_request_processor.h"
#include "startupservice/httpsservice/installation_certificate.h"
#include "startupservice/httpsservice/peer_connection_table.h"
#include "startupservice/httpsservice/repeat_gate.h"
#include "startupservice/httpsservice/service_handoff.h"

namespace service {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

std::int64_t boot_clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The hourly check runs on the worker loop, which may outlive the service: the link is
// cut under its mutex before the service goes.
struct TimerLink {
    std::mutex mutex;
    HttpsService* service = nullptr;
};

}  // namespace

struct HttpsService::Impl {
    explicit Impl(std::size_t per_peer_limit) : table(per_peer_limit) {}
    // Declared before the context: streams made from it go with the context.
    std::unique_ptr<asio::ssl::context> ssl;
    // One context per I/O thread: a connection lives on one of them, so its steps never
    // meet another thread's and no thread waits on a shared queue.
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::atomic<std::size_t> next_context{0};
    // The first context only accepts (the server thread): a handshake never delays an accept.
    asio::io_context& next() { return *contexts[1 + next_context++ % (contexts.size() - 1)]; }
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<asio::steady_timer> accept_retry;
    std::unique_ptr<asio::thread_pool> workers;
    PeerConnectionTable table;
    boost::shared_ptr<base::timer::AsyncTimer> restart_timer;
    std::shared_ptr<TimerLink> timer_link = std::make_shared<TimerLink>();
};

HttpsService::HttpsService(Options options)
    : _options(std::move(options)), _impl(new Impl(std::max<std::size_t>(_options.per_peer_limit, 1))) {
    if (!_options.clock) _options.clock = boot_clock_ms;
    _limits = Limits{_options.head_timeout_ms, _options.request_timeout_ms, _options.header_limit,
                     _options.body_limit};
    _gate = std::make_shared<RepeatGate>(_options.clock);
    _impl->timer_link->service = this;
    const unsigned io = _options.io_threads > 0 ? static_cast<unsigned>(_options.io_threads)
                                                : std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i <= io; ++i) _impl->contexts.push_back(std::make_unique<asio::io_context>(1));
}

HttpsService::~HttpsService() {
    uninitialize();
    if (_mach_fd >= 0) ::close(_mach_fd);
}

std::shared_ptr<const ServiceSettings> HttpsService::settings() const {
    return _options.settings ? _options.settings : current_settings();
}

bool HttpsService::make_tls_context() {
    auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx->native_handle(), TLS1_2_VERSION);
    ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv3);
    boost::system::error_code ec;
    ctx->use_certificate_chain_file(_options.cert_file, ec);
    if (!ec) ctx->use_private_key_file(_options.key_file, asio::ssl::context::pem, ec);
    if (ec) return false;  // without the key no TLS port can work
    _impl->ssl = std::move(ctx);
    return true;
}

bool HttpsService::bind_port() {
    for (int i = 0; i < _options.port_count; ++i) {
        int port = _options.base_port + i;
        try {
            auto acc = std::make_unique<tcp::acceptor>(*_impl->contexts.front());
            tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
            acc->open(ep.protocol());
            // A replacement instance we start must not inherit the listening port.
            ::fcntl(acc->native_handle(), F_SETFD, FD_CLOEXEC);
            // Connections this bridge closed linger on the port; a replacement must still get it.
            acc->set_option(tcp::acceptor::reuse_address(true));
            acc->bind(ep);
            acc->listen(asio::socket_base::max_listen_connections);
            acc->non_blocking(true);
            _impl->accept_retry = std::make_unique<asio::steady_timer>(acc->get_executor());
            _impl->acceptor = std::move(acc);
            _bound_port = port;
            return true;
        } catch (const std::exception&) {
            // busy port: try the next one
        }
    }
    return false;
}

int HttpsService::start() {
    std::lock_guard<std::mutex> lock(_state_mutex);
    if (_started || _stopped) return _bound_port.load() != 0 && !_stopped ? 0 : 1;
    _started = true;
    _tls = !_options.cert_file.empty() && !is_certificate_expired(_options.cert_file);
    if (_tls && !make_tls_context()) return 1;
    if (!bind_port()) return 1;
    _running = true;
    try {
        for (auto& context : _impl->contexts) {
            _impl->work.push_back(asio::make_work_guard(*context));
            asio::io_context* run = context.get();
            _threads.emplace_back([run] { run->run(); });
        }
        _impl->workers = std::make_unique<asio::thread_pool>(std::max(1, _options.worker_threads));
    } catch (const std::exception&) {
        return 4;
    }
    asio::post(_impl->acceptor->get_executor(), [this] { accept_next(); });
    if (_tls) start_restart_timer();
    // Last: a stop message may arrive at once, and everything it ends exists by now.
    if (_options.receive_ipc) {
        if (AppStoreFlag::instance()) _mach_fd = create_mach_port();
        try {
            _receiver_thread = std::thread([this] { ipc_receive(); });
        } catch (const std::exception&) {
            return 4;
        }
    }
    return 0;
}

void HttpsService::start_restart_timer() {
    auto loops = base::messageloop::message_loop_manager();
    if (!loops) return;  // no loops in this process: no renewal check
    auto ios = loops->get_worker_ios();
    if (!ios) return;
    _impl->restart_timer = boost::make_shared<base::timer::AsyncTimer>(*ios);
    std::weak_ptr<TimerLink> link = _impl->timer_link;
    _impl->restart_timer->start(settings()->certificate_check_ms, true, [link] {
        auto held = link.lock();
        if (!held) return;
        std::lock_guard<std::mutex> lock(held->mutex);
        if (held->service != nullptr) held->service->on_check_restart_timer();
    });
}

void HttpsService::accept_next() {
    if (!_running.load() || !_impl->acceptor->is_open()) return;
    _impl->acceptor->async_accept(_impl->next(),
                                  [this](const boost::system::error_code& error, tcp::socket socket) {
                                      on_accept(error, std::move(socket));
                                  });
}

void HttpsService::on_accept(const boost::system::error_code& error, tcp::socket socket) {
    if (!_running.load()) return;
    if (error) {
        if (error == asio::error::operation_aborted) return;
        // Out of descriptors: whoever holds a connection without using it loses it first.
        auto idle = _impl->table.take_oldest_idle();
        if (idle) idle->abort();
        _impl->accept_retry->expires_after(std::chrono::milliseconds(idle ? 1 : 20));
        _impl->accept_retry->async_wait([this](const boost::system::error_code& e) {
            if (!e) accept_next();
        });
        return;
    }
    admit(std::move(socket));
    // Take whatever else is waiting before going back to the reactor.
    for (int more = 0; more < 64 && _running.load(); ++more) {
        boost::system::error_code ec;
        tcp::socket next = _impl->acceptor->accept(_impl->next(), ec);
        if (ec) break;  // would block, or an error the next asynchronous accept reports
        admit(std::move(next));
    }
    accept_next();
}

void HttpsService::admit(tcp::socket socket) {
    ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
    boost::system::error_code ec;
    const std::string peer = socket.remote_endpoint(ec).address().to_string();
    const std::uint64_t id = ++_next_connection;
    auto connection = std::make_shared<HttpsConnection>(id, std::move(socket), _impl->ssl.get(), *this);
    std::shared_ptr<HttpsConnection> evicted;
    if (_impl->table.add(id, peer, connection, evicted)) {
        if (evicted) evicted->abort();
        asio::post(connection->executor(), [connection] { connection->start(); });
    } else {
        connection->abort();
    }
}

bool HttpsService::answer_async(std::shared_ptr<HttpsConnection> connection, std::string method, std::string target,
                                std::vector<std::pair<std::string, std::string>> headers, std::string body,
                                bool has_content_length) {
    if (!_running.load()) return false;
    const bool may_wait = HttpsRequestProcessor::may_wait(target);
    auto answer = [this, method = std::move(method), target = std::move(target), headers = std::move(headers),
                   body = std::move(body), has_content_length] {
        HttpsRequestHandler handler(settings());
        handler.set_login_token_wait_ms(_options.login_token_wait_ms);
        handler.set_repeat_gate(_gate);
        return handler.handle(method, target, headers, body, has_content_length, 0, alloc_cookie());
    };
    // Quick answers are worked out here, on the connection's own thread; only what may wait
    // on the main application takes a worker.
    if (!may_wait) {
        connection->write_answer(answer());
        return true;
    }
    asio::post(*_impl->workers, [connection, answer = std::move(answer)]() mutable {
        auto result = std::make_shared<HandlerResponse>(answer());
        asio::post(connection->executor(), [connection, result] { connection->write_answer(std::move(*result)); });
    });
    return true;
}

void HttpsService::connection_busy(std::uint64_t id) { _impl->table.mark_busy(id); }

void HttpsService::connection_closed(std::uint64_t id) { _impl->table.remove(id); }

std::size_t HttpsService::open_connections() { return _impl->table.size(); }

std::size_t HttpsService::repeat_entries() { return _gate->size(); }

int HttpsService::stop() {
    {
        std::lock_guard<std::mutex> lock(_state_mutex);
        if (_stopped) return 0;
        _stopped = true;
        _running = false;
        if (_impl->acceptor) {
            asio::post(_impl->acceptor->get_executor(), [this] {
                boost::system::error_code ec;
                _impl->acceptor->close(ec);
                _impl->accept_retry->cancel();
                for (auto& connection : _impl->table.take_all()) connection->abort();
            });
        }
    }
    _state_cv.notify_all();
    if (_options.receive_ipc && !AppStoreFlag::instance())
        boost::interprocess::message_queue::remove(settings()->service_queue_name().c_str());
    return 0;
}

bool HttpsService::stopped() {
    std::lock_guard<std::mutex> lock(_state_mutex);
    return _stopped;
}

void HttpsService::wait() {
    std::unique_lock<std::mutex> lock(_state_mutex);
    _state_cv.wait(lock, [this] { return _stopped; });
}

int HttpsService::uninitialize() {
    stop();
    {
        std::lock_guard<std::mutex> lock(_impl->timer_link->mutex);
        _impl->timer_link->service = nullptr;
    }
    if (_impl->restart_timer) {
        _impl->restart_timer->cancel();
        _impl->restart_timer.reset();
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(_state_mutex);
        threads.swap(_threads);
    }
    // Answers being worked out finish first (the login token wait is bounded); then the
    // I/O threads end with whatever is still queued on them.
    if (_impl->workers) _impl->workers->join();
    _impl->work.clear();
    for (auto& context : _impl->contexts) context->stop();
    for (auto& thread : threads)
        if (thread.joinable()) thread.join();
    if (_receiver_thread.joinable() && _receiver_thread.get_id() != std::this_thread::get_id())
        _receiver_thread.join();
    return 0;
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
    // Before the name exists: a datagram queued before this is set carries no sender, and the
    // receiver would drop it as another user's.
    int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        ::close(fd);
        return -1;
    }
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
