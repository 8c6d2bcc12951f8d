#pragma once

// One client connection of the bridge, served asynchronously: TLS handshake (when the
// service speaks TLS), request head, body, answer, close. Lives on its own strand of the
// service's I/O context; a deadline closes it when the head, the body or the answer take
// too long, so an idle or slowly-writing client holds nothing but a socket. The answer is
// worked out on the service's worker pool, never on the I/O threads.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "startupservice/httpsservice/https_request_handler.h"

namespace service {

// What a connection needs of the service that accepted it.
class ConnectionOwner {
public:
    virtual ~ConnectionOwner() = default;
    struct Limits {
        int head_timeout_ms;
        int request_timeout_ms;
        std::size_t header_limit;
        std::size_t body_limit;
    };
    virtual const Limits& connection_limits() const = 0;
    // Runs the request through the handler on the worker pool and gives the answer to done
    // on the connection's strand. False when the service is stopping.
    virtual bool answer_async(std::shared_ptr<class HttpsConnection> connection, std::string method,
                              std::string target, std::vector<std::pair<std::string, std::string>> headers,
                              std::string body, bool has_content_length) = 0;
    virtual void connection_busy(std::uint64_t id) = 0;
    virtual void connection_closed(std::uint64_t id) = 0;
};

class HttpsConnection : public std::enable_shared_from_this<HttpsConnection> {
public:
    HttpsConnection(std::uint64_t id, boost::asio::ip::tcp::socket socket, boost::asio::ssl::context* tls,
                    ConnectionOwner& owner);
    HttpsConnection(const HttpsConnection&) = delete;
    HttpsConnection& operator=(const HttpsConnection&) = delete;

    std::uint64_t id() const { return _id; }
    boost::asio::any_io_executor executor() { return _socket.get_executor(); }
    void start();
    // Any thread: closes the connection on its strand.
    void abort();
    // On the strand: sends the answer, then closes.
    void write_answer(HandlerResponse answer);

private:
    template <class Operation>
    void with_stream(Operation&& operation);
    void arm_deadline(int ms);
    void read_head();
    void on_head(const boost::system::error_code& error);
    void on_body(const boost::system::error_code& error);
    void hand_over();
    void write_error(int status, const char* body);
    void finish();
    void drain();
    void close();

    const std::uint64_t _id;
    ConnectionOwner& _owner;
    boost::asio::ip::tcp::socket _socket;
    std::unique_ptr<boost::beast::ssl_stream<boost::asio::ip::tcp::socket&>> _tls;
    boost::asio::steady_timer _deadline;
    boost::asio::ssl::context* _tls_context;
    boost::beast::flat_buffer _buffer;
    std::unique_ptr<boost::beast::http::request_parser<boost::beast::http::string_body>> _parser;
    std::shared_ptr<boost::beast::http::response<boost::beast::http::string_body>> _response;
    bool _closed = false;
    // The answer went out before the whole request was read: the rest is read and dropped
    // before the close, or the client would lose the answer to a reset.
    bool _unread = false;
    std::array<char, 4096> _drain_buffer;
};

}  // namespace service
