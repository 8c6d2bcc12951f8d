#pragma once

// A small HTTP(S) server on loopback for tests and test tools.
//
//   testkit::HttpsServer server;                       // TLS, 127.0.0.1, free port
//   server.route("GET", "/hello", [](const testkit::HttpRequest& r) {
//       return testkit::HttpResponse::text(200, "hi " + r.query_value("name"));
//   });
//   server.route("*", "/files/*", ...);                 // prefix route: any method
//   server.start();
//   // server.base_url() == "https://127.0.0.1:<port>"
//   // server.certificates().ca_cert is the CA file clients trust
//   server.stop();                                     // also done by the destructor
//
// - Options{.tls = false} serves plain HTTP; Options{.port = N} binds a given port;
//   Options{.cert_folder = dir} writes the certificates there (else into a private
//   temporary folder removed with the server).
// - Routes: exact path first, then the longest registered prefix ("/a/*"), method "*"
//   matches any method. Unknown paths go to the fallback (default: 404). Routes may be
//   added or replaced while the server runs.
// - One thread per connection, keep-alive (HTTP/1.1 default, HTTP/1.0 with
//   "Connection: keep-alive"), request bodies up to Options::body_limit bytes.
// - A handler runs on its connection's thread and may block (a delay); handlers of
//   different connections run at once, so shared state in handlers needs a lock.
// - A response either carries `body`, or streams a byte range of a file (`file_path`,
//   `file_offset`, `file_length`; -1 = to the end). `fault` misbehaves on purpose:
//   reset the connection instead of answering, or announce the full length and close
//   after `truncate_at` body bytes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/testkit/test_ca.h"

namespace testkit {

// Watches a request body while it arrives, before the handler runs (see set_body_observer).
struct BodyObserver {
    virtual ~BodyObserver() = default;
    // The first `have` of `total` bytes are in place at `body`; they stay there until the
    // handler returns. Called after every chunk read, last with have == total.
    virtual void received(const char* body, std::size_t have, std::size_t total) = 0;
};

struct HttpRequest {
    std::string method;                          // "GET", "POST", ...
    std::string target;                          // as sent: "/a/b?x=1"
    std::string path;                            // percent-decoded path: "/a/b"
    std::map<std::string, std::string> query;    // percent-decoded; a repeated key keeps its last value
    std::map<std::string, std::string> headers;  // names in lower case; repeated headers joined by ", "
    std::string body;
    std::string remote_address;                  // the peer's IP
    std::shared_ptr<BodyObserver> observer;      // what watched the body arrive, if anything

    // The query value or header for a name, or "" when absent.
    std::string query_value(const std::string& name) const;
    std::string header(const std::string& lower_case_name) const;
};

struct HttpResponse {
    enum class Fault {
        none,
        reset_connection,  // drop the connection (RST) without an answer
        truncate_body,     // send headers with the full length, then only truncate_at body bytes, then close
    };

    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, the body is this file's byte range instead of `body`.
    std::string file_path;
    std::uint64_t file_offset = 0;
    std::int64_t file_length = -1;
    Fault fault = Fault::none;
    std::uint64_t truncate_at = 0;
    bool close_connection = false;  // answer, then close

    static HttpResponse text(int status, std::string body, std::string content_type = "text/plain");
    static HttpResponse json(int status, std::string body);
    // Sets a header, replacing one of the same name (case-insensitive).
    HttpResponse& set_header(const std::string& name, const std::string& value);
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;
// Given a request's head (no body yet), answers an observer for its body or null.
using BodyObserverFactory = std::function<std::shared_ptr<BodyObserver>(const HttpRequest& head)>;

class HttpsServer {
public:
    struct Options {
        bool tls = true;
        int port = 0;                      // 0: any free port
        std::string host = "127.0.0.1";
        std::string cert_folder;           // empty: a private temporary folder
        std::uint64_t body_limit = 64ull << 20;
    };

    HttpsServer();
    explicit HttpsServer(Options options);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // path "/x" matches exactly; "/x/*" matches every path starting with "/x/".
    void route(const std::string& method, const std::string& path, HttpHandler handler);
    void set_fallback(HttpHandler handler);
    // Lets a body with a Content-Length be watched while it arrives (hash it as it comes in,
    // say); the handler finds the observer in HttpRequest::observer.
    void set_body_observer(BodyObserverFactory factory);

    // Binds and starts serving; throws std::runtime_error when it cannot bind.
    void start();
    // Closes the listener and every connection and joins their threads. Idempotent.
    void stop();

    bool running() const { return _running.load(); }
    int port() const { return _port; }
    bool tls() const { return _options.tls; }
    // "https://127.0.0.1:<port>" (or "http://..." in plain mode)
    std::string base_url() const;
    // Empty paths in plain mode.
    const TestCertificates& certificates() const { return _certs; }
    // Requests answered so far (faults included).
    std::uint64_t request_count() const { return _requests.load(); }

    struct Impl;

private:
    HttpResponse dispatch(const HttpRequest& request);
    void accept_loop();
    void reap_finished(bool all);

    Options _options;
    TestCertificates _certs;
    std::string _private_folder;
    int _port = 0;
    std::atomic<bool> _running{false};
    std::atomic<std::uint64_t> _requests{0};

    std::mutex _routes_mutex;
    std::map<std::pair<std::string, std::string>, HttpHandler> _exact;
    std::vector<std::pair<std::pair<std::string, std::string>, HttpHandler>> _prefixes;
    HttpHandler _fallback;
    BodyObserverFactory _observer_factory;

    std::unique_ptr<Impl> _impl;
    std::thread _acceptor_thread;
};

// Percent-decodes a URL component ('+' becomes a space when form is true).
std::string url_decode(const std::string& text, bool form = true);
// Percent-encodes everything except unreserved characters.
std::string url_encode(const std::string& text);

}  // namespace testkit
