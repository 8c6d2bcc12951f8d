#include "startupservice/httpsservice/https_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "startupservice/base/message_loop_manager.h"
#include "startupservice/httpsservice/installation_certificate.h"
#include "startupservice/httpsservice/repeat_gate.h"
#include "startupservice/httpsservice/service_settings.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/http_fetch.h"
#include "tools/testkit/required_peer.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/test_ca.h"
#include "tools/testkit/wait_until.h"

namespace {

// Each call moves a second on, so the request-frequency rule never gets in the way
// unless a test means it to.
struct SteppingClock {
    std::atomic<long long> now{100000};
    long long step = 1000;
    std::int64_t operator()() { return now.fetch_add(step) + step; }
};

// A listener holding a loopback port for the life of the object.
struct PortHolder {
    int fd = -1;
    int port = 0;
    PortHolder() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 1);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~PortHolder() { ::close(fd); }
};

// Sends raw bytes over plain TCP and reads until the server closes.
std::string raw_exchange(int port, const std::string& bytes) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<unsigned short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return "<connect failed>";
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

class ServiceTest : public ::testing::Test {
protected:
    void start_with(const std::string& cert, const std::string& key) {
        service::HttpsService::Options o;
        o.base_port = testkit::free_loopback_port();
        o.port_count = 1;
        o.cert_file = cert;
        o.key_file = key;
        o.body_limit = 4096;
        o.header_limit = 4096;
        o.clock = [this] { return clock(); };
        o.worker_threads = worker_threads;
        o.head_timeout_ms = head_timeout_ms;
        server = std::make_unique<service::HttpsService>(o);
        ASSERT_EQ(server->start(), 0);
    }
    void start_tls() {
        certs = testkit::make_test_certificates(sandbox.path());
        start_with(certs.server_cert, certs.server_key);
        ASSERT_TRUE(server->tls_mode());
    }
    void start_plain() {
        // Valid for one hour only: too close to its end, so the bridge falls back to plain HTTP.
        std::string cert = sandbox.path() + "/short.pem", key = sandbox.path() + "/short.key";
        ASSERT_TRUE(service::generate_installation_certificate(cert, key, 3600));
        start_with(cert, key);
        ASSERT_FALSE(server->tls_mode());
    }
    std::string url(const std::string& target) {
        return std::string(server->tls_mode() ? "https" : "http") + "://127.0.0.1:" +
               std::to_string(server->bound_port()) + target;
    }

    testkit::Sandbox sandbox;
    testkit::TestCertificates certs;
    SteppingClock clock;
    int worker_threads = 0;
    int head_timeout_ms = 5000;
    std::unique_ptr<service::HttpsService> server;
};

TEST_F(ServiceTest, AnswersJsonAndJsonpOverTls12) {
    start_tls();
    testkit::HttpFetch client;
    client.ca_file = certs.ca_cert;
    client.headers = {"Origin: https://www.tolmera.com"};
    struct Case {
        const char* target;
        long status;
        const char* type;
        const char* body;
    } cases[] = {
        {"/pemmet?method=GetVersion", 200, "application/json", "{\"version\":\"8.8.5\",\"error\":0}"},
        {"/pemmet?method=GetVersion&callback=jQuery_1.cb", 200, "text/javascript",
         "jQuery_1.cb({\"version\":\"8.8.5\",\"error\":0})"},
        {"/pemmet?method=Nope&callback=cb", 400, "text/javascript", "cb({\"info\":\"Invalid request!\"})"},
        {"/pemmet?method=GetVersion&callback=alert(document.cookie)", 400, "application/json",
         "{\"info\":\"Invalid callback name\"}"},
        {"/pemmet?method=GetVersion&callback=x%3Balert", 400, "application/json", "{\"info\":\"Invalid callback name\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = client.get(url(c.target));
        ASSERT_EQ(r.curl_code, 0) << r.error;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.headers["content-type"], c.type);
        EXPECT_EQ(r.headers["access-control-allow-origin"], "https://www.tolmera.com");
        EXPECT_EQ(r.headers["connection"], "close");
        EXPECT_EQ(r.body, c.body);
    }
    client.headers = {"Origin: https://evil.org"};
    auto r = client.get(url("/pemmet?method=GetVersion"));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.headers.count("access-control-allow-origin"), 0u);
}

TEST_F(ServiceTest, OnlyTls12IsSpoken) {
    std::string curl = testkit::find_program("curl");
    if (curl.empty()) TESTKIT_PEER_MISSING() << "curl not installed";
    start_tls();
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        bool answered;
    } cases[] = {
        {"TLS 1.2", {"--tlsv1.2", "--tls-max", "1.2"}, true},
        {"TLS 1.3 only", {"--tlsv1.3"}, false},
        {"TLS 1.1 at most", {"--tls-max", "1.1"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = sandbox.path() + "/curl.out";
        std::vector<std::string> argv = {curl, "-s", "-o", out, "--cacert", certs.ca_cert, "-H",
                                         "Origin: https://tolmera.com"};
        argv.insert(argv.end(), c.flags.begin(), c.flags.end());
        argv.push_back(url("/pemmet?method=GetVersion"));
        ::unlink(out.c_str());
        testkit::ChildProcess p(argv);
        int code = p.wait_exit();
        EXPECT_EQ(code == 0, c.answered) << "curl exit " << code;
        if (c.answered) {
            EXPECT_EQ(testkit::read_file(out), "{\"version\":\"8.8.5\",\"error\":0}");
        }
    }
}

TEST_F(ServiceTest, BadInputGetsAClearErrorAndServingGoesOn) {
    start_plain();
    const std::string good = "GET /pemmet?method=GetVersion HTTP/1.1\r\nHost: x\r\nOrigin: https://tolmera.com\r\n\r\n";
    struct Case {
        const char* name;
        std::string request;
        const char* status_line;
        const char* body;
    } cases[] = {
        {"garbage", "GARBAGE\r\n\r\n", "HTTP/1.1 400", "{\"info\":\"Malformed request\"}"},
        {"broken request line", "GET /x HTTP/9\r\n\r\n", "HTTP/1.1 400", "{\"info\":\"Malformed request\"}"},
        {"header too large", "GET /x HTTP/1.1\r\nX: " + std::string(8000, 'a') + "\r\n\r\n", "HTTP/1.1 431",
         "{\"info\":\"Request header too large\"}"},
        {"body too large", "POST /pemmet?method=GetVersion HTTP/1.1\r\nContent-Length: 5000\r\n\r\n" +
                               std::string(5000, 'b'),
         "HTTP/1.1 413", "{\"info\":\"Request body too large\"}"},
        {"post without length", "POST /pemmet?method=GetVersion HTTP/1.1\r\nOrigin: https://tolmera.com\r\n\r\n",
         "HTTP/1.1 400", "{\"info\":\"Bad request without Content-Length\"}"},
        {"chunked post without length",
         "POST /pemmet?method=GetVersion&callback=cb HTTP/1.1\r\nOrigin: https://tolmera.com\r\n"
         "Transfer-Encoding: chunked\r\n\r\n4\r\n{\"a\"\r\n0\r\n\r\n",
         "HTTP/1.1 400", "cb({\"info\":\"Bad request without Content-Length\"})"},
        {"post with length", "POST /pemmet?method=GetVersion HTTP/1.1\r\nOrigin: https://tolmera.com\r\n"
                             "Content-Length: 4\r\n\r\n{\"a\"",
         "HTTP/1.1 200", "{\"version\":\"8.8.5\",\"error\":0}"},
        {"options is never answered", "OPTIONS /pemmet?method=GetVersion HTTP/1.1\r\nHost: x\r\n\r\n", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer = raw_exchange(server->bound_port(), c.request);
        EXPECT_EQ(answer.substr(0, std::string(c.status_line).size()), c.status_line) << answer;
        auto split = answer.find("\r\n\r\n");
        EXPECT_EQ(split == std::string::npos ? std::string() : answer.substr(split + 4), c.body);
        std::string after = raw_exchange(server->bound_port(), good);
        EXPECT_EQ(after.substr(0, 12), "HTTP/1.1 200") << after;
    }
}

TEST_F(ServiceTest, SilentClientIsCutOffAndOthersAreServed) {
    worker_threads = 1;
    head_timeout_ms = 300;
    start_plain();
    int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<unsigned short>(server->bound_port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::send(silent, "GET /pemmet", 11, MSG_NOSIGNAL);  // and never the rest
    std::string answer = raw_exchange(server->bound_port(),
                                      "GET /pemmet?method=GetVersion HTTP/1.1\r\nOrigin: https://tolmera.com\r\n\r\n");
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
    char buf[16];
    EXPECT_LE(::recv(silent, buf, sizeof buf, 0), 0);  // cut off without an answer
    ::close(silent);
}

TEST_F(ServiceTest, SameCommandWithinHalfASecondIsRefused) {
    clock.step = 0;
    start_plain();
    testkit::HttpFetch client;
    client.headers = {"Origin: https://tolmera.com"};
    clock.now = 5000;
    EXPECT_EQ(client.get(url("/pemmet?method=GetVersion")).status, 200);  // first: interval = time since boot
    clock.now += 300;
    EXPECT_EQ(client.get(url("/pemmet?method=Nope")).status, 400);
    clock.now += 199;
    auto r = client.get(url("/pemmet?method=GetVersion"));
    EXPECT_EQ(r.body, "{\"info\":\"Frequency Invalid request!\",\"error\":31034}");
    clock.now += 500;
    EXPECT_EQ(client.get(url("/pemmet?method=GetVersion")).status, 200);
}

TEST_F(ServiceTest, RenewalThatCannotStartAReplacementKeepsServing) {
    // Just over the two hours' margin: served over TLS, then found ending by the checks.
    const std::string cert = sandbox.path() + "/ending.pem", key = sandbox.path() + "/ending.key";
    ASSERT_TRUE(service::generate_installation_certificate(cert, key, 7203));
    auto settings = std::make_shared<service::ServiceSettings>();
    settings->folder = sandbox.path();
    settings->certificate_check_ms = 100;
    ASSERT_EQ(base::messageloop::initialize(), 0);  // the check runs on the worker loop
    std::atomic<int> attempts{0}, answer{1};
    service::HttpsService::Options o;
    o.base_port = testkit::free_loopback_port();
    o.port_count = 1;
    o.cert_file = cert;
    o.key_file = key;
    o.settings = settings;
    o.start_replacement = [&] {
        ++attempts;
        return answer.load();
    };
    server = std::make_unique<service::HttpsService>(o);
    ASSERT_EQ(server->start(), 0);
    ASSERT_TRUE(server->tls_mode());
    ASSERT_TRUE(testkit::wait_until([&] { return attempts.load() >= 2; }, std::chrono::seconds(30)))
        << "the check tries again after a failed start";
    EXPECT_FALSE(server->replaced());
    testkit::HttpFetch client;
    client.ca_file = cert;
    client.headers = {"Origin: https://www.tolmera.com"};
    auto r = client.get(url("/pemmet?method=GetVersion"));
    EXPECT_EQ(r.curl_code, 0) << r.error;
    EXPECT_EQ(r.body, "{\"version\":\"8.8.5\",\"error\":0}");

    answer = 0;
    EXPECT_TRUE(testkit::wait_until([&] { return server->replaced() && server->stopped(); }, std::chrono::seconds(10)));
    server.reset();
    base::messageloop::uninitialize();
}

TEST(RepeatGate, KeyedByOriginAndCommandAndBounded) {
    long long now = 10000;
    service::RepeatGate gate([&] { return now; }, 3);
    const std::string page = service::RepeatGate::make_key("https://www.tolmera.com", "GetVersion");
    EXPECT_EQ(page, service::RepeatGate::make_key("https://WWW.tolmera.com", "getversion"))
        << "letter case of the origin or the name does not make a new key";
    EXPECT_TRUE(gate.pass(page));
    now += 300;
    EXPECT_TRUE(gate.pass(service::RepeatGate::make_key("https://share.tolmera.com", "GetVersion")))
        << "another origin has its own key";
    EXPECT_TRUE(gate.pass(service::RepeatGate::make_key("https://www.tolmera.com", "OpenSafeBox")));
    now += 199;
    EXPECT_FALSE(gate.pass(page)) << "499 ms after the previous call";
    now += 500;
    EXPECT_TRUE(gate.pass(page));
    for (int i = 0; i < 100; ++i) (void)gate.pass("k" + std::to_string(i));
    EXPECT_EQ(gate.size(), 3u) << "the table keeps its bound, oldest calls dropped first";
    now += 60001;
    (void)gate.pass("fresh");
    EXPECT_EQ(gate.size(), 1u) << "entries a minute old are dropped";
}

TEST(PortRange, SkipsTakenPortsAndFailsWhenAllAreTaken) {
    PortHolder taken;
    auto make = [&](int count) {
        service::HttpsService::Options o;
        o.base_port = taken.port;
        o.port_count = count;
        return std::make_unique<service::HttpsService>(o);
    };
    auto all_taken = make(1);
    EXPECT_EQ(all_taken->start(), 1);
    EXPECT_EQ(all_taken->bound_port(), 0);
    auto next = make(20);
    ASSERT_EQ(next->start(), 0);
    EXPECT_GT(next->bound_port(), taken.port);
    EXPECT_LT(next->bound_port(), taken.port + 20);
    EXPECT_FALSE(next->tls_mode());  // no certificate at all: plain HTTP
}

}  // namespace
