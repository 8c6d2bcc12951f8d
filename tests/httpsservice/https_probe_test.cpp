// Hostile local callers, one table: each attack is set up and held, and a page's request
// must still be answered while it holds. Runs under the address sanitizer too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "startupservice/httpsservice/https_service.h"
#include "tests/httpsservice/bridge_test_support.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/http_fetch.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/test_ca.h"
#include "tools/testkit/wait_until.h"

namespace {

const char* const kPageOrigin = "Origin: https://www.tolmera.com";

// The attacks open more descriptors than a default shell limit allows.
void raise_open_file_limit() {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_GE(limit.rlim_cur, 4096u) << "the probe needs a few thousand descriptors";
}

int connect_loopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<unsigned short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What an attack leaves open until the page's request has been answered.
struct Held {
    std::vector<int> sockets;
    std::vector<SSL*> sessions;
    ~Held() {
        for (SSL* s : sessions) SSL_free(s);
        for (int fd : sockets) ::close(fd);
    }
};

class Probe : public ::testing::Test {
protected:
    void SetUp() override {
        raise_open_file_limit();
        certs = testkit::make_test_certificates(sandbox.path());
        auto s = bridge_test::base_settings(sandbox.path() + "/tmp");
        s.web_origins = {"https://www.tolmera.com"};
        s.kernel_queue = kernel.name;
        s.main_app_path = bridge_test::self_exe();  // counts as a running main application
        s.data_file_count_limit = 16;
        service::set_current_settings(s);
        start_service();
        client_ctx = SSL_CTX_new(TLS_client_method());
    }
    void TearDown() override {
        if (server) server->uninitialize();
        SSL_CTX_free(client_ctx);
        service::set_current_settings(service::ServiceSettings());
    }
    void start_service() {
        service::HttpsService::Options o;
        o.base_port = port != 0 ? port : testkit::free_loopback_port();
        o.port_count = 1;
        o.cert_file = certs.server_cert;
        o.key_file = certs.server_key;
        // A second passes between calls: the page's own calls never meet the repeat rule.
        o.clock = [this] { return now += 1000; };
        server = std::make_unique<service::HttpsService>(o);
        ASSERT_EQ(server->start(), 0);
        port = server->bound_port();
    }
    std::string url(const std::string& target) { return "https://127.0.0.1:" + std::to_string(port) + target; }
    testkit::FetchResult page_get(const std::string& target) {
        testkit::HttpFetch client;
        client.ca_file = certs.ca_cert;
        client.headers = {kPageOrigin};
        return client.get(url(target));
    }
    // A TLS session that has sent part of a request head and holds on.
    SSL* slow_session(Held& held) {
        int fd = connect_loopback(port);
        if (fd < 0) return nullptr;
        held.sockets.push_back(fd);
        SSL* ssl = SSL_new(client_ctx);
        held.sessions.push_back(ssl);
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) != 1) return nullptr;
        const std::string part = "GET /pemmet?method=GetVersion HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        SSL_write(ssl, part.data(), static_cast<int>(part.size()));
        return ssl;
    }

    testkit::Sandbox sandbox;
    testkit::TestCertificates certs;
    bridge_test::TestQueue kernel{"kernel", 400};
    std::unique_ptr<service::HttpsService> server;
    SSL_CTX* client_ctx = nullptr;
    int port = 0;
    std::atomic<long long> now{100000};
};

TEST_F(Probe, EveryAttackLeavesAPagesRequestAnswered) {
    testkit::HttpFetch attacker;  // a local process: it can send any Origin it likes
    attacker.ca_file = certs.ca_cert;
    struct Attack {
        const char* name;
        std::function<void(Held&)> run;
        // The page's request made while the attack holds, and its answer.
        std::string target;
        std::string answer;
    };
    const std::string version = "{\"version\":\"8.8.5\",\"error\":0}";
    const std::string secret = std::string("&secret=") + bridge_test::kSecret;
    const Attack attacks[] = {
        {"1000 idle connections",
         [&](Held& held) {
             for (int i = 0; i < 1000; ++i) {
                 int fd = connect_loopback(port);
                 ASSERT_GE(fd, 0) << i;
                 held.sockets.push_back(fd);
             }
         },
         "/pemmet?method=GetVersion", version},
        {"200 slowloris sessions and 1000 idle connections",
         [&](Held& held) {
             for (int i = 0; i < 200; ++i) ASSERT_NE(slow_session(held), nullptr) << i;
             for (int i = 0; i < 1000; ++i) {
                 int fd = connect_loopback(port);
                 ASSERT_GE(fd, 0) << i;
                 held.sockets.push_back(fd);
             }
             // One more byte each: they keep writing, just slowly.
             for (SSL* s : held.sessions) SSL_write(s, "a", 1);
         },
         "/pemmet?method=GetVersion", version},
        {"oversized head and body",
         [&](Held&) {
             attacker.headers = {kPageOrigin, "X-Big: " + std::string(64 * 1024, 'a')};
             EXPECT_EQ(attacker.get(url("/pemmet?method=GetVersion")).status, 431);
             attacker.headers = {kPageOrigin};
             EXPECT_EQ(attacker.post(url("/pemmet?method=GetVersion"), std::string(2 * 1024 * 1024, 'b')).status,
                       413);
         },
         "/pemmet?method=GetVersion", version},
        {"2000 unknown commands and paths",
         [&](Held&) {
             attacker.headers = {kPageOrigin};
             for (int i = 0; i < 2000; ++i) {
                 const std::string n = std::to_string(i);
                 auto r = attacker.get(url((i % 2 ? "/p" + n + "?method=x" : "/pemmet?method=Nope") + n));
                 ASSERT_EQ(r.status, 400) << i;
             }
             EXPECT_LE(server->repeat_entries(), 1u) << "unknown names take no place in the repeat table";
         },
         "/pemmet?method=GetVersion", version},
        {"stranger polling a guarded command in varied letter case",
         [&](Held&) {
             attacker.headers = {kPageOrigin};
             for (const char* name : {"GetPcCode", "getpccode", "GETPCCODE", "gEtPcCoDe"})
                 EXPECT_EQ(attacker.get(url(std::string("/pemmet?method=") + name)).status, 400) << name;
         },
         "/pemmet?method=GetPcCode" + secret, ""},
        {"unguarded data files from many origins",
         [&](Held&) {
             for (int i = 0; i < 100; ++i) {
                 attacker.headers = {"Origin: https://a" + std::to_string(i) + ".tolmera.com"};
                 auto r = attacker.post(url("/pemmet?method=DownloadSelfOwnItems&uk=1"),
                                        "filelist=" + std::string(64 * 1024, 'x'));
                 ASSERT_EQ(r.status, 200) << i << r.body;
             }
             std::size_t files = 0;
             for (boost::filesystem::directory_iterator it(sandbox.path() + "/tmp"), end; it != end; ++it) ++files;
             EXPECT_LE(files, 16u);
         },
         "/pemmet?method=GetVersion", version},
    };
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.name);
        {
            Held held;
            attack.run(held);
            auto r = page_get(attack.target);
            EXPECT_EQ(r.curl_code, 0) << r.error;
            EXPECT_EQ(r.status, 200) << r.body;
            if (!attack.answer.empty()) {
                EXPECT_EQ(r.body, attack.answer);
            }
        }
        // Each attack runs alone: let the bridge drop what the last one left.
        EXPECT_TRUE(testkit::wait_until([&] { return server->open_connections() == 0; }, std::chrono::seconds(20)));
    }
}

// The main application's stop message can arrive while the service is still starting:
// stop() at any point of start() ends it cleanly, and the next service serves.
TEST_F(Probe, StopDuringStartEndsCleanly) {
    server->uninitialize();
    server.reset();
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        service::HttpsService::Options o;
        o.base_port = port;
        o.port_count = 1;
        o.cert_file = certs.server_cert;
        o.key_file = certs.server_key;
        auto racing = std::make_unique<service::HttpsService>(o);
        std::thread stopper([&racing, round] {
            for (int spin = 0; spin < round * 50; ++spin) std::this_thread::yield();
            racing->stop();
        });
        (void)racing->start();
        racing->wait();
        stopper.join();
        EXPECT_TRUE(racing->stopped());
        racing.reset();
    }
    start_service();
    EXPECT_EQ(page_get("/pemmet?method=GetVersion").status, 200);
}

}  // namespace
