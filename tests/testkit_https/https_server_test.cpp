#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/testkit/child_process.h"
#include "tools/testkit/http_fetch.h"
#include "tools/testkit/https_server.h"
#include "tools/testkit/required_peer.h"
#include "tools/testkit/sandbox.h"

namespace {

testkit::HttpResponse echo(const testkit::HttpRequest& r) {
    std::string text = r.method + " " + r.path + "\n";
    for (const auto& q : r.query) text += "q:" + q.first + "=" + q.second + "\n";
    text += "h:x-probe=" + r.header("x-probe") + "\n";
    text += "body:" + r.body + "\n";
    return testkit::HttpResponse::text(200, text);
}

class HttpsServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("*", "/echo", echo);
        server.start();
        client.ca_file = server.certificates().ca_cert;
    }
    testkit::HttpsServer server;
    testkit::HttpFetch client;
};

TEST_F(HttpsServerTest, DecodesQueryHeadersAndBodyOverVerifiedTlsAndKeepsTheConnection) {
    client.headers = {"X-Probe: yes"};
    auto first = client.get(server.base_url() + "/echo?name=a%20b&plus=1+2&empty=&bare");
    ASSERT_EQ(first.curl_code, 0) << first.error;
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "GET /echo\nq:bare=\nq:empty=\nq:name=a b\nq:plus=1 2\nh:x-probe=yes\nbody:\n");
    EXPECT_EQ(first.headers["content-type"], "text/plain");
    EXPECT_EQ(first.new_connections, 1);

    auto second = client.post(server.base_url() + "/echo", "k=v&x=%26");
    ASSERT_EQ(second.curl_code, 0) << second.error;
    EXPECT_EQ(second.body, "POST /echo\nh:x-probe=yes\nbody:k=v&x=%26\n");
    EXPECT_EQ(second.new_connections, 0) << "keep-alive connection was not reused";
}

TEST_F(HttpsServerTest, RoutesByExactPathThenLongestPrefixThenFallback) {
    auto tag = [](std::string t) {
        return [t](const testkit::HttpRequest&) { return testkit::HttpResponse::text(200, t); };
    };
    server.route("GET", "/files/*", tag("files"));
    server.route("GET", "/files/deep/*", tag("deep"));
    server.route("GET", "/files/exact", tag("exact"));
    server.route("POST", "/only-post", tag("post"));
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        long status;
        const char* body;
    } cases[] = {
        {"exact path wins over a prefix", "GET", "/files/exact", 200, "exact"},
        {"longest prefix wins", "GET", "/files/deep/x", 200, "deep"},
        {"shorter prefix still matches", "GET", "/files/other", 200, "files"},
        {"method must match", "GET", "/only-post", 404, "not found\n"},
        {"method matches", "POST", "/only-post", 200, "post"},
        {"any method route", "DELETE", "/echo", 200, "DELETE /echo\nh:x-probe=\nbody:\n"},
        {"unknown path gets 404", "GET", "/nothing", 404, "not found\n"},
        {"percent-encoded path is decoded before routing", "GET", "/files/%65xact", 200, "exact"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = client.request(c.method, server.base_url() + c.path, "");
        ASSERT_EQ(r.curl_code, 0) << r.error;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
    server.set_fallback(tag("fallback"));
    EXPECT_EQ(client.get(server.base_url() + "/nothing").body, "fallback");
}

TEST_F(HttpsServerTest, FaultsBreakOnlyTheirOwnAnswer) {
    server.route("GET", "/reset", [](const testkit::HttpRequest&) {
        testkit::HttpResponse r = testkit::HttpResponse::text(200, "never sent");
        r.fault = testkit::HttpResponse::Fault::reset_connection;
        return r;
    });
    server.route("GET", "/truncated", [](const testkit::HttpRequest&) {
        testkit::HttpResponse r = testkit::HttpResponse::text(200, std::string(1000, 'x'));
        r.fault = testkit::HttpResponse::Fault::truncate_body;
        r.truncate_at = 300;
        return r;
    });
    auto reset = client.get(server.base_url() + "/reset");
    EXPECT_NE(reset.curl_code, 0);
    EXPECT_EQ(reset.status, 0);

    auto cut = client.get(server.base_url() + "/truncated");
    EXPECT_NE(cut.curl_code, 0) << "a short body must not pass as complete";
    EXPECT_EQ(cut.status, 200);
    EXPECT_EQ(cut.body, std::string(300, 'x'));

    auto after = client.get(server.base_url() + "/echo");
    EXPECT_EQ(after.curl_code, 0) << after.error;
    EXPECT_EQ(after.status, 200);
}

TEST_F(HttpsServerTest, StreamsFileRangesAndTakesLargeBodies) {
    testkit::Sandbox box;
    std::string content;
    for (int i = 0; i < 3 * 1024 * 1024; ++i) content.push_back(static_cast<char>('a' + (i * 7) % 26));
    std::string file = box.write("blob.bin", content);
    server.route("GET", "/blob", [file](const testkit::HttpRequest& r) {
        testkit::HttpResponse out;
        out.file_path = file;
        if (!r.query_value("offset").empty()) {
            out.file_offset = std::stoull(r.query_value("offset"));
            out.file_length = std::stoll(r.query_value("length"));
        }
        return out;
    });
    server.route("POST", "/size", [](const testkit::HttpRequest& r) {
        return testkit::HttpResponse::text(200, std::to_string(r.body.size()) + (r.body == std::string(r.body.size(), 'z') ? " ok" : " bad"));
    });
    auto whole = client.get(server.base_url() + "/blob");
    ASSERT_EQ(whole.curl_code, 0) << whole.error;
    EXPECT_TRUE(whole.body == content);
    auto part = client.get(server.base_url() + "/blob?offset=1048570&length=20");
    EXPECT_EQ(part.body, content.substr(1048570, 20));
    auto tail = client.get(server.base_url() + "/blob?offset=" + std::to_string(content.size() - 5) + "&length=100");
    EXPECT_EQ(tail.body, content.substr(content.size() - 5)) << "a range past the end is clipped";

    // Large enough for curl to ask "Expect: 100-continue".
    auto upload = client.post(server.base_url() + "/size", std::string(5 * 1024 * 1024, 'z'), "application/octet-stream");
    ASSERT_EQ(upload.curl_code, 0) << upload.error;
    EXPECT_EQ(upload.body, "5242880 ok");
    client.headers = {"Transfer-Encoding: chunked"};
    auto chunked = client.post(server.base_url() + "/size", std::string(300000, 'z'), "application/octet-stream");
    client.headers.clear();
    ASSERT_EQ(chunked.curl_code, 0) << chunked.error;
    EXPECT_EQ(chunked.body, "300000 ok") << "a chunked body arrives whole too";
}

TEST_F(HttpsServerTest, ServesManyClientsAtOnce) {
    constexpr int kClients = 12, kEach = 40;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t) {
        threads.emplace_back([&, t] {
            testkit::HttpFetch c;
            c.ca_file = server.certificates().ca_cert;
            for (int i = 0; i < kEach; ++i) {
                auto r = c.get(server.base_url() + "/echo?n=" + std::to_string(t * 1000 + i));
                if (r.status == 200 && r.body.find("q:n=" + std::to_string(t * 1000 + i) + "\n") != std::string::npos) ++good;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), kClients * kEach);
    EXPECT_EQ(server.request_count(), static_cast<std::uint64_t>(kClients * kEach));
}

TEST(HttpsServerLifecycle, StopsWithIdleConnectionsAndPlainModeOnAGivenPort) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        testkit::HttpsServer::Options options;
        options.tls = false;
        options.port = testkit::free_loopback_port();
        testkit::HttpsServer server(options);
        server.route("GET", "/echo", echo);
        server.start();
        EXPECT_EQ(server.port(), options.port);
        EXPECT_EQ(server.base_url(), "http://127.0.0.1:" + std::to_string(options.port));
        testkit::HttpFetch idle;  // keeps its connection open across stop()
        auto r = idle.get(server.base_url() + "/echo?x=1");
        ASSERT_EQ(r.curl_code, 0) << r.error;
        EXPECT_EQ(r.status, 200);
        server.stop();
        EXPECT_FALSE(server.running());
        EXPECT_NE(idle.get(server.base_url() + "/echo").curl_code, 0);
    }
}

TEST(HttpsServerLifecycle, CurlProgramTrustsTheTestCa) {
    std::string curl = testkit::find_program("curl");
    if (curl.empty()) TESTKIT_PEER_MISSING() << "the curl program is not installed";
    testkit::Sandbox box;
    testkit::HttpsServer::Options options;
    options.cert_folder = box.file("certs");
    testkit::HttpsServer server(options);
    server.route("GET", "/echo", echo);
    server.start();
    testkit::ChildProcess good({curl, "-sS", "--noproxy", "*", "--fail", "--cacert", server.certificates().ca_cert,
                                "-o", box.file("out.txt"), server.base_url() + "/echo?via=cli"},
                               box.file("curl.log"));
    ASSERT_EQ(good.wait_exit(), 0) << testkit::read_file(box.file("curl.log"));
    EXPECT_EQ(testkit::read_file(box.file("out.txt")), "GET /echo\nq:via=cli\nh:x-probe=\nbody:\n");
    // Without the CA the certificate must not verify.
    testkit::ChildProcess untrusted({curl, "-sS", "--noproxy", "*", "--capath", box.path(), "--cacert", "/dev/null",
                                     server.base_url() + "/echo"},
                                    box.file("curl2.log"));
    EXPECT_NE(untrusted.wait_exit(), 0);
}

}  // namespace
