#include "tools/testkit/https_server.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <sstream>
#include <stdexcept>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace testkit {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::map<std::string, std::string> parse_query(const std::string& text) {
    std::map<std::string, std::string> out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('&', pos);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(pos, end - pos);
        if (!pair.empty()) {
            std::size_t eq = pair.find('=');
            if (eq == std::string::npos) {
                out[url_decode(pair)] = "";
            } else {
                out[url_decode(pair.substr(0, eq))] = url_decode(pair.substr(eq + 1));
            }
        }
        pos = end + 1;
    }
    return out;
}

// Sets SO_LINGER to zero so that closing sends a reset.
void arm_reset(int fd) {
    linger lg{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
}

}  // namespace

std::string url_decode(const std::string& text, bool form) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else if (c == '+' && form) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string url_encode(const std::string& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::string HttpRequest::query_value(const std::string& name) const {
    auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
}

std::string HttpRequest::header(const std::string& lower_case_name) const {
    auto it = headers.find(lower_case_name);
    return it == headers.end() ? std::string() : it->second;
}

HttpResponse HttpResponse::text(int status, std::string body, std::string content_type) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(content_type));
    return r;
}

HttpResponse HttpResponse::json(int status, std::string body) {
    return text(status, std::move(body), "application/json");
}

HttpResponse& HttpResponse::set_header(const std::string& name, const std::string& value) {
    const std::string key = lower(name);
    headers.erase(std::remove_if(headers.begin(), headers.end(),
                                 [&](const auto& h) { return lower(h.first) == key; }),
                  headers.end());
    headers.emplace_back(name, value);
    return *this;
}

// ---------------------------------------------------------------------------------------

struct HttpsServer::Impl {
    struct Connection {
        std::thread thread;
        int fd = -1;  // guarded by mutex; -1 once the connection closed its socket
        std::atomic<bool> finished{false};
    };

    asio::io_context io;
    asio::ssl::context ssl{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    int listen_fd = -1;
    std::mutex mutex;
    std::list<Connection> connections;
};

namespace {

tcp::socket& lowest(tcp::socket& s) { return s; }
tcp::socket& lowest(asio::ssl::stream<tcp::socket>& s) { return s.next_layer(); }

struct BodySource {
    const HttpResponse& response;
    std::uint64_t length = 0;  // announced length
    std::uint64_t send = 0;    // bytes actually sent
    int fd = -1;
};

// Writes headers then the body in chunks, so files and truncated bodies never sit in memory whole.
template <typename Stream>
bool write_streamed(Stream& stream, http::response<http::buffer_body>& res, BodySource& src) {
    beast::error_code ec;
    res.content_length(src.length);
    res.body().data = nullptr;
    res.body().more = true;
    http::response_serializer<http::buffer_body> sr{res};
    http::write_header(stream, sr, ec);
    if (ec) return false;
    if (src.fd < 0) {
        // A body in memory goes out as it is, without a copy.
        if (src.send > 0) {
            res.body().data = const_cast<char*>(src.response.body.data());
            res.body().size = static_cast<std::size_t>(src.send);
            res.body().more = src.send < src.length;
            http::write(stream, sr, ec);
            if (ec == http::error::need_buffer) ec = {};
            if (ec) return false;
        }
    } else {
        std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(1 << 20, std::max<std::uint64_t>(src.send, 1))));
        std::uint64_t done = 0;
        while (done < src.send) {
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), src.send - done));
            ssize_t n = ::pread(src.fd, buffer.data(), want, static_cast<off_t>(src.response.file_offset + done));
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
            res.body().data = buffer.data();
            res.body().size = static_cast<std::size_t>(n);
            res.body().more = done < src.length;
            http::write(stream, sr, ec);
            if (ec == http::error::need_buffer) ec = {};
            if (ec) return false;
        }
    }
    if (src.send < src.length) return false;  // truncated on purpose: the caller closes
    if (!sr.is_done()) {
        res.body().data = nullptr;
        res.body().size = 0;
        res.body().more = false;
        http::write(stream, sr, ec);
        if (ec == http::error::need_buffer) ec = {};
    }
    return !ec;
}

// Answers; false when the connection must close afterwards.
template <typename Stream>
bool write_response(Stream& stream, const HttpResponse& out, unsigned version, bool keep_alive) {
    http::response<http::buffer_body> res;
    res.version(version);
    res.result(static_cast<unsigned>(out.status));
    res.set(http::field::server, "testkit");
    for (const auto& h : out.headers) res.insert(h.first, h.second);
    res.keep_alive(keep_alive && !out.close_connection);

    // A small answer goes out in one write: one TLS record and one segment, not a header and
    // a body that the peer wakes up for separately.
    if (out.file_path.empty() && out.fault == HttpResponse::Fault::none && out.body.size() <= (256u << 10)) {
        res.content_length(out.body.size());
        std::ostringstream head;
        head << res.base();
        std::string whole = head.str();
        whole += out.body;
        beast::error_code ec;
        asio::write(stream, asio::buffer(whole), ec);
        return !ec && res.keep_alive();
    }
    BodySource src{out};
    int fd = -1;
    if (!out.file_path.empty()) {
        fd = ::open(out.file_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            HttpResponse missing = HttpResponse::text(404, "no such file\n");
            return write_response(stream, missing, version, keep_alive);
        }
        off_t size = ::lseek(fd, 0, SEEK_END);
        std::uint64_t avail = size > static_cast<off_t>(out.file_offset) ? size - out.file_offset : 0;
        src.length = out.file_length < 0 ? avail : std::min<std::uint64_t>(avail, out.file_length);
        src.fd = fd;
    } else {
        src.length = out.body.size();
    }
    src.send = src.length;
    if (out.fault == HttpResponse::Fault::truncate_body) src.send = std::min(src.length, out.truncate_at);
    bool ok = write_streamed(stream, res, src);
    if (fd >= 0) ::close(fd);
    return ok && res.keep_alive();
}

template <typename Stream>
void serve(Stream& stream, const std::function<HttpResponse(const HttpRequest&)>& dispatch,
           const BodyObserverFactory& observe, std::uint64_t body_limit, const std::string& remote,
           std::atomic<bool>& running, std::atomic<std::uint64_t>& counter) {
    beast::flat_buffer buffer;
    std::string spare;
    while (running.load()) {
        beast::error_code ec;
        http::request_parser<http::string_body> parser;
        parser.body_limit(body_limit);
        parser.header_limit(64 * 1024);
        http::read_header(stream, buffer, parser, ec);
        if (ec) return;
        auto& head = parser.get();
        if (beast::iequals(head[http::field::expect], "100-continue")) {
            http::response<http::empty_body> cont{http::status::continue_, head.version()};
            http::write(stream, cont, ec);
            if (ec) return;
        }
        HttpRequest in;
        in.method = std::string(head.method_string());
        in.target = std::string(head.target());
        std::size_t q = in.target.find('?');
        in.path = url_decode(in.target.substr(0, q), false);
        if (q != std::string::npos) in.query = parse_query(in.target.substr(q + 1));
        for (const auto& field : head) {
            std::string name = lower(std::string(field.name_string()));
            auto it = in.headers.find(name);
            if (it == in.headers.end()) {
                in.headers.emplace(name, std::string(field.value()));
            } else {
                it->second += ", " + std::string(field.value());
            }
        }
        in.remote_address = remote;

        http::request<http::string_body> req;
        // The parser has validated the field; a sized body is read straight into its string,
        // with far fewer copies than through the parser.
        const auto length_field = head[http::field::content_length];
        const bool sized = !parser.is_done() && !parser.chunked() && !length_field.empty();
        const std::uint64_t length = sized ? std::stoull(std::string(length_field)) : 0;
        if (sized) {
            if (length > body_limit) {
                write_response(stream, HttpResponse::text(413, "body too large\n"), head.version(), false);
                return;
            }
            if (observe) in.observer = observe(in);
            // The last large body's memory is used again: fresh pages for megabytes cost
            // milliseconds of faults before the first byte could be read.
            std::string body = std::move(spare);
            body.resize(static_cast<std::size_t>(length));
            std::size_t have = std::min<std::size_t>(buffer.size(), body.size());
            asio::buffer_copy(asio::buffer(&body[0], have), buffer.data());
            buffer.consume(have);
            if (in.observer && have > 0) in.observer->received(body.data(), have, body.size());
            // Chunks of 256 KiB let an observer work while the rest arrives.
            while (have < body.size()) {
                std::size_t chunk = in.observer ? std::min<std::size_t>(body.size() - have, 256 << 10) : body.size() - have;
                asio::read(stream, asio::buffer(&body[have], chunk), ec);
                if (ec) return;
                have += chunk;
                if (in.observer) in.observer->received(body.data(), have, body.size());
            }
            req = parser.release();
            req.body() = std::move(body);
        } else {
            if (!parser.is_done()) http::read(stream, buffer, parser, ec);
            if (ec) {
                if (ec == http::error::body_limit) {
                    write_response(stream, HttpResponse::text(413, "body too large\n"), head.version(), false);
                }
                return;
            }
            req = parser.release();
        }

        in.body = std::move(req.body());

        HttpResponse out;
        try {
            out = dispatch(in);
        } catch (const std::exception& e) {
            out = HttpResponse::text(500, std::string("handler failed: ") + e.what() + "\n");
        }
        counter.fetch_add(1);
        if (out.fault == HttpResponse::Fault::reset_connection) {
            arm_reset(lowest(stream).native_handle());
            return;
        }
        if (!write_response(stream, out, req.version(), req.keep_alive())) return;
        // Only moved: an observer may still read these bytes until the request is gone.
        if (in.body.capacity() >= (256u << 10) && in.body.capacity() <= (32u << 20)) spare = std::move(in.body);
    }
}

}  // namespace

HttpsServer::HttpsServer() : HttpsServer(Options{}) {}

HttpsServer::HttpsServer(Options options) : _options(std::move(options)), _impl(std::make_unique<Impl>()) {
    if (_options.tls) {
        std::string folder = _options.cert_folder;
        if (folder.empty()) {
            char tmpl[] = "/tmp/testkit-https-XXXXXX";
            if (!mkdtemp(tmpl)) throw std::runtime_error("cannot create a certificate folder");
            _private_folder = folder = tmpl;
        }
        std::filesystem::create_directories(folder);
        _certs = make_test_certificates(folder);
        _impl->ssl.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                               asio::ssl::context::no_sslv3);
        _impl->ssl.use_certificate_chain_file(_certs.server_cert);
        _impl->ssl.use_private_key_file(_certs.server_key, asio::ssl::context::pem);
    }
}

HttpsServer::~HttpsServer() {
    stop();
    if (!_private_folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(_private_folder, ec);
    }
}

void HttpsServer::route(const std::string& method, const std::string& path, HttpHandler handler) {
    std::lock_guard<std::mutex> lock(_routes_mutex);
    if (path.size() >= 1 && path.back() == '*') {
        auto key = std::make_pair(method, path.substr(0, path.size() - 1));
        for (auto& p : _prefixes) {
            if (p.first == key) {
                p.second = std::move(handler);
                return;
            }
        }
        _prefixes.emplace_back(key, std::move(handler));
        // Longest prefix first.
        std::stable_sort(_prefixes.begin(), _prefixes.end(), [](const auto& a, const auto& b) {
            return a.first.second.size() > b.first.second.size();
        });
    } else {
        _exact[{method, path}] = std::move(handler);
    }
}

void HttpsServer::set_fallback(HttpHandler handler) {
    std::lock_guard<std::mutex> lock(_routes_mutex);
    _fallback = std::move(handler);
}

void HttpsServer::set_body_observer(BodyObserverFactory factory) {
    std::lock_guard<std::mutex> lock(_routes_mutex);
    _observer_factory = std::move(factory);
}

HttpResponse HttpsServer::dispatch(const HttpRequest& request) {
    HttpHandler handler;
    {
        std::lock_guard<std::mutex> lock(_routes_mutex);
        auto it = _exact.find({request.method, request.path});
        if (it == _exact.end()) it = _exact.find({"*", request.path});
        if (it != _exact.end()) {
            handler = it->second;
        } else {
            for (const auto& p : _prefixes) {
                const auto& prefix = p.first.second;
                if ((p.first.first == "*" || p.first.first == request.method) &&
                    request.path.compare(0, prefix.size(), prefix) == 0) {
                    handler = p.second;
                    break;
                }
            }
        }
        if (!handler) handler = _fallback;
    }
    if (!handler) return HttpResponse::text(404, "not found\n");
    return handler(request);
}

void HttpsServer::start() {
    if (_running.load()) return;
    beast::error_code ec;
    auto address = asio::ip::make_address(_options.host, ec);
    if (ec) throw std::runtime_error("bad listen address " + _options.host);
    tcp::endpoint endpoint(address, static_cast<unsigned short>(_options.port));
    auto& acceptor = _impl->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        acceptor.close();
        throw std::runtime_error("cannot listen on " + _options.host + ":" + std::to_string(_options.port) +
                                 ": " + ec.message());
    }
    _port = acceptor.local_endpoint().port();
    _impl->listen_fd = acceptor.native_handle();
    _running = true;
    _acceptor_thread = std::thread([this] { accept_loop(); });
}

void HttpsServer::accept_loop() {
    auto& impl = *_impl;
    while (_running.load()) {
        beast::error_code ec;
        tcp::socket socket(impl.io);
        impl.acceptor.accept(socket, ec);
        if (!_running.load()) break;
        if (ec) {
            if (ec == asio::error::invalid_argument || ec == asio::error::bad_descriptor) break;
            continue;
        }
        socket.set_option(tcp::no_delay(true), ec);
        reap_finished(false);
        std::lock_guard<std::mutex> lock(impl.mutex);
        impl.connections.emplace_back();
        Impl::Connection& conn = impl.connections.back();
        conn.fd = socket.native_handle();
        std::string remote;
        auto ep = socket.remote_endpoint(ec);
        if (!ec) remote = ep.address().to_string();
        conn.thread = std::thread([this, &conn, remote, s = std::move(socket)]() mutable {
            pthread_setname_np(pthread_self(), "http-conn");  // tells threads apart in a profile
            auto dispatcher = [this](const HttpRequest& r) { return dispatch(r); };
            BodyObserverFactory observe = [this](const HttpRequest& head) -> std::shared_ptr<BodyObserver> {
                BodyObserverFactory factory;
                {
                    std::lock_guard<std::mutex> lock(_routes_mutex);
                    factory = _observer_factory;
                }
                return factory ? factory(head) : nullptr;
            };
            if (_options.tls) {
                asio::ssl::stream<tcp::socket> stream(std::move(s), _impl->ssl);
                beast::error_code hec;
                stream.handshake(asio::ssl::stream_base::server, hec);
                if (!hec) serve(stream, dispatcher, observe, _options.body_limit, remote, _running, _requests);
                {
                    std::lock_guard<std::mutex> guard(_impl->mutex);
                    conn.fd = -1;
                }
                stream.next_layer().close(hec);
            } else {
                serve(s, dispatcher, observe, _options.body_limit, remote, _running, _requests);
                beast::error_code cec;
                {
                    std::lock_guard<std::mutex> guard(_impl->mutex);
                    conn.fd = -1;
                }
                s.close(cec);
            }
            conn.finished = true;
        });
    }
}

void HttpsServer::reap_finished(bool all) {
    std::list<Impl::Connection> done;
    {
        std::lock_guard<std::mutex> lock(_impl->mutex);
        for (auto it = _impl->connections.begin(); it != _impl->connections.end();) {
            auto next = std::next(it);
            if (all || it->finished.load()) done.splice(done.end(), _impl->connections, it);
            it = next;
        }
    }
    for (auto& c : done) {
        if (c.thread.joinable()) c.thread.join();
    }
}

void HttpsServer::stop() {
    if (!_running.exchange(false)) return;
    ::shutdown(_impl->listen_fd, SHUT_RDWR);
    if (_acceptor_thread.joinable()) _acceptor_thread.join();
    beast::error_code ec;
    _impl->acceptor.close(ec);
    {
        std::lock_guard<std::mutex> lock(_impl->mutex);
        for (auto& c : _impl->connections) {
            if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
        }
    }
    reap_finished(true);
}

std::string HttpsServer::base_url() const {
    return std::string(_options.tls ? "https://" : "http://") + _options.host + ":" + std::to_string(_port);
}

}  // namespace testkit
