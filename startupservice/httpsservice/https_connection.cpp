#include "startupservice/httpsservice/https_connection.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

HttpsConnection::HttpsConnection(std::uint64_t id, asio::ip::tcp::socket socket, asio::ssl::context* tls,
                                 ConnectionOwner& owner)
    : _id(id), _owner(owner), _socket(std::move(socket)), _deadline(_socket.get_executor()), _tls_context(tls) {
    const auto& limits = _owner.connection_limits();
    _parser = std::make_unique<http::request_parser<http::string_body>>();
    _parser->header_limit(static_cast<std::uint32_t>(limits.header_limit));
    _parser->body_limit(limits.body_limit);
}

template <class Operation>
void HttpsConnection::with_stream(Operation&& operation) {
    if (_tls)
        operation(*_tls);
    else
        operation(_socket);
}

void HttpsConnection::arm_deadline(int ms) {
    _deadline.expires_after(std::chrono::milliseconds(ms));
    std::weak_ptr<HttpsConnection> weak = shared_from_this();
    _deadline.async_wait([weak](const boost::system::error_code& error) {
        auto self = weak.lock();
        if (!error && self) self->close();
    });
}

void HttpsConnection::start() {
    if (_closed) return;
    // The answer goes out in several writes; without this each waits for a delayed ACK.
    boost::system::error_code ignored;
    _socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    if (_tls_context != nullptr)
        _tls = std::make_unique<beast::ssl_stream<asio::ip::tcp::socket&>>(_socket, *_tls_context);
    // Handshake and request head share one short deadline: a client that says nothing
    // holds the connection only that long.
    arm_deadline(_owner.connection_limits().head_timeout_ms);
    if (!_tls) return read_head();
    auto self = shared_from_this();
    _tls->async_handshake(asio::ssl::stream_base::server, [self](const boost::system::error_code& error) {
        if (error) return self->close();
        self->read_head();
    });
}

void HttpsConnection::read_head() {
    auto self = shared_from_this();
    with_stream([&](auto& stream) {
        http::async_read_header(stream, _buffer, *_parser,
                                [self](const boost::system::error_code& error, std::size_t) { self->on_head(error); });
    });
}

void HttpsConnection::on_head(const boost::system::error_code& error) {
    if (_closed) return;
    if (error) {
        if (error == http::error::header_limit) return write_error(431, "{\"info\":\"Request header too large\"}");
        if (error == http::error::body_limit) return write_error(413, "{\"info\":\"Request body too large\"}");
        if (error == http::error::end_of_stream || error == asio::error::eof || error == asio::error::operation_aborted ||
            error == asio::error::connection_reset || error == asio::error::bad_descriptor ||
            error == asio::ssl::error::stream_truncated)
            return close();
        return write_error(400, "{\"info\":\"Malformed request\"}");
    }
    _owner.connection_busy(_id);
    auto& request = _parser->get();
    if (request.method_string() == "OPTIONS") return close();  // never answered: the connection just closes
    // A POST is answered only with its length stated: a chunked body without one gets the
    // handler's 400 at once and is never read.
    if (request.method() == http::verb::post && !request.has_content_length()) {
        _unread = !_parser->is_done();
        return hand_over();
    }
    if (_parser->is_done()) return hand_over();
    arm_deadline(_owner.connection_limits().request_timeout_ms);
    auto self = shared_from_this();
    with_stream([&](auto& stream) {
        http::async_read(stream, _buffer, *_parser,
                         [self](const boost::system::error_code& e, std::size_t) { self->on_body(e); });
    });
}

void HttpsConnection::on_body(const boost::system::error_code& error) {
    if (_closed) return;
    if (error == http::error::body_limit) return write_error(413, "{\"info\":\"Request body too large\"}");
    if (error) return close();
    hand_over();
}

void HttpsConnection::hand_over() {
    auto& request = _parser->get();
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& field : request) headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    // The worker may take its time (a hand-off, the login token wait); the answer's write
    // gets a deadline of its own once it is there.
    _deadline.cancel();
    if (!_owner.answer_async(shared_from_this(), std::string(request.method_string()), std::string(request.target()),
                             std::move(headers), std::move(request.body()), request.has_content_length()))
        close();
}

void HttpsConnection::write_answer(HandlerResponse answer) {
    if (_closed) return;
    _response = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(answer.status), 11);
    for (const auto& h : answer.headers) _response->insert(h.first, h.second);
    _response->body() = std::move(answer.body);
    _response->keep_alive(false);
    arm_deadline(_owner.connection_limits().request_timeout_ms);
    auto self = shared_from_this();
    with_stream([&](auto& stream) {
        http::async_write(stream, *_response,
                          [self](const boost::system::error_code&, std::size_t) { self->finish(); });
    });
}

void HttpsConnection::write_error(int status, const char* body) {
    _owner.connection_busy(_id);
    _unread = true;
    HandlerResponse answer;
    answer.status = status;
    answer.body = body;
    answer.headers = {{"Connection", "close"},
                      {"Content-Type", "application/json"},
                      {"Content-Length", std::to_string(answer.body.size())}};
    write_answer(std::move(answer));
}

void HttpsConnection::finish() {
    if (_closed) return;
    if (_unread) {
        arm_deadline(_owner.connection_limits().head_timeout_ms);
        if (!_tls) {
            boost::system::error_code ignored;
            _socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        }
        return drain();
    }
    if (!_tls) {
        boost::system::error_code ignored;
        _socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        return close();
    }
    arm_deadline(_owner.connection_limits().head_timeout_ms);
    auto self = shared_from_this();
    _tls->async_shutdown([self](const boost::system::error_code&) { self->close(); });
}

void HttpsConnection::drain() {
    if (_closed) return;
    auto self = shared_from_this();
    with_stream([&](auto& stream) {
        stream.async_read_some(asio::buffer(_drain_buffer), [self](const boost::system::error_code& error, std::size_t) {
            if (error) return self->close();
            self->drain();
        });
    });
}

void HttpsConnection::abort() {
    auto self = shared_from_this();
    asio::post(_socket.get_executor(), [self] { self->close(); });
}

void HttpsConnection::close() {
    if (_closed) return;
    _closed = true;
    _deadline.cancel();
    boost::system::error_code ignored;
    _socket.close(ignored);
    _owner.connection_closed(_id);
}

}  // namespace service
