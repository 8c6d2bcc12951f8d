#include "startupservice/httpsservice/https_service.h"

#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <chrono>
#include <vector>

#include "startupservice/httpsservice/https_request_processor.h"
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

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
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

HttpsService::~HttpsService() { stop(); }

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
            acc->bind(ep);
            acc->listen(asio::socket_base::max_listen_connections);
            _impl->acceptor = std::move(acc);
            _bound_port = port;
            break;
        } catch (const std::exception&) {
            // busy port: try the next one
        }
    }
    if (_bound_port.load() == 0) return 1;
    _running = true;
    _server_thread = std::thread([this] { accept_loop(); });
    return 0;
}

void HttpsService::accept_loop() {
    while (_running.load()) {
        boost::system::error_code ec;
        tcp::socket sock(_impl->ioc);
        _impl->acceptor->accept(sock, ec);
        if (ec) {
            if (!_running.load()) break;
            continue;
        }
        int fd = sock.release(ec);
        if (ec) continue;
        std::lock_guard<std::mutex> lock(_conn_mutex);
        if (_stopped) {
            ::close(fd);
            break;
        }
        _open_fds.insert(fd);
        ++_active;
        std::thread([this, fd] { serve_connection(fd); }).detach();
    }
}

namespace {

template <class Stream>
void answer_request(HttpsService& service, Stream& stream, const HttpsService::Options& options, bool tls) {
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

    std::map<std::string, std::string> headers;
    for (const auto& field : req) headers.emplace(lower(std::string(field.name_string())), std::string(field.value()));
    std::string target(req.target());
    std::string origin;
    if (auto it = headers.find("origin"); it != headers.end()) origin = it->second;
    if (!is_url_tolmera_domain(origin, options.trusted_domain)) origin.clear();

    std::int64_t interval = 0;
    service.process_frequence_time(target, interval);
    HttpsRequestProcessor processor(options.trusted_domain);
    processor.initialize(tls, interval, service.alloc_cookie());
    processor.on_parse_request(target);

    int status = 200;
    std::string body;
    bool xml = false;
    std::string type = "application/json";
    if (req.method() == http::verb::post && !req.has_content_length() && !req.chunked()) {
        status = 400;
        body = "{\"info\":\"Bad request without Content-Length\"}";
    } else {
        if (req.method() == http::verb::post) {
            processor.set_post_content(req.body());
            processor.set_post_content_byte(std::vector<std::uint8_t>(req.body().begin(), req.body().end()));
        }
        processor.on_processor_request(headers, status, body, xml);
        if (status != 200 && status != 400) status = 500;
        if (xml) type = "text/xml";
    }
    std::string callback = processor.get_js_callback();
    if (!callback.empty()) {
        if (is_valid_js_callback(callback)) {
            body = callback + "(" + body + ")";
            type = "text/javascript";
        } else {
            status = 400;
            body = "{\"info\":\"Invalid callback name\"}";
            type = "application/json";
        }
    }
    auto res = make_text_response(status, body, type, origin);
    http::write(stream, res, ec);
    processor.uninitialize();
}

}  // namespace

void HttpsService::serve_connection(int fd) {
    try {
        asio::io_context ioc;
        tcp::socket sock(ioc, tcp::v4(), fd);
        if (_tls) {
            beast::ssl_stream<tcp::socket&> stream(sock, *_impl->ssl);
            boost::system::error_code ec;
            stream.handshake(asio::ssl::stream_base::server, ec);
            if (!ec) {
                answer_request(*this, stream, _options, true);
                stream.shutdown(ec);
            }
        } else {
            answer_request(*this, sock, _options, false);
            boost::system::error_code ec;
            sock.shutdown(tcp::socket::shutdown_send, ec);
        }
        std::lock_guard<std::mutex> lock(_conn_mutex);
        _open_fds.erase(fd);
        boost::system::error_code ec;
        sock.close(ec);
    } catch (const std::exception&) {
        std::lock_guard<std::mutex> lock(_conn_mutex);
        if (_open_fds.erase(fd)) ::close(fd);
    }
    std::lock_guard<std::mutex> lock(_conn_mutex);
    --_active;
    _conn_cv.notify_all();
}

int HttpsService::stop() {
    {
        std::lock_guard<std::mutex> lock(_conn_mutex);
        if (_stopped) return 0;
        _stopped = true;
        _running = false;
        // Wake blocked reads: the connection threads then finish on their own.
        for (int fd : _open_fds) ::shutdown(fd, SHUT_RDWR);
        _conn_cv.notify_all();
    }
    if (_impl->acceptor) {
        ::shutdown(_impl->acceptor->native_handle(), SHUT_RDWR);  // wakes the blocked accept
        if (_server_thread.joinable()) _server_thread.join();
        boost::system::error_code ec;
        _impl->acceptor->close(ec);
    }
    std::unique_lock<std::mutex> lock(_conn_mutex);
    _conn_cv.wait(lock, [this] { return _active == 0; });
    return 0;
}

void HttpsService::wait() {
    std::unique_lock<std::mutex> lock(_conn_mutex);
    _conn_cv.wait(lock, [this] { return _stopped; });
}

}  // namespace service
