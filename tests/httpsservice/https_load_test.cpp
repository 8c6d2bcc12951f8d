// wrk over loopback: many TLS connections at once, and the bridge goes on answering.
#include <gtest/gtest.h>

#include <string>

#include "startupservice/httpsservice/https_service.h"
#include "tests/httpsservice/bridge_test_support.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/http_fetch.h"
#include "tools/testkit/required_peer.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/test_ca.h"

namespace {

TEST(Load, WrkOverTlsLeavesTheBridgeServing) {
    std::string wrk = testkit::find_program("wrk");
    if (wrk.empty()) TESTKIT_PEER_MISSING() << "wrk not installed";
    testkit::Sandbox sandbox;
    auto certs = testkit::make_test_certificates(sandbox.path());
    service::set_current_settings(bridge_test::base_settings(sandbox.path() + "/tmp"));
    service::HttpsService::Options o;
    o.base_port = testkit::free_loopback_port();
    o.port_count = 1;
    o.cert_file = certs.server_cert;
    o.key_file = certs.server_key;
    service::HttpsService bridge(o);
    ASSERT_EQ(bridge.start(), 0);
    std::string base = "https://127.0.0.1:" + std::to_string(bridge.bound_port());

    std::string log = sandbox.path() + "/wrk.log";
    testkit::ChildProcess run({wrk, "-t2", "-c16", "-d1s", "-H", "Origin: https://www.tolmera.com",
                               base + "/pemmet?method=GetVersion"},
                              log);
    EXPECT_EQ(run.wait_exit(std::chrono::seconds(30)), 0);
    std::string report = testkit::read_file(log);
    auto at = report.find(" requests in");
    ASSERT_NE(at, std::string::npos) << report;
    auto start = report.find_last_not_of("0123456789", at - 1) + 1;
    EXPECT_GT(std::stol(report.substr(start, at - start)), 16) << report;
    // Refusals for asking too often are answers too; what must not happen is a dropped
    // connection or a timeout.
    EXPECT_EQ(report.find("Socket errors"), std::string::npos) << report;

    testkit::HttpFetch client;
    client.ca_file = certs.ca_cert;
    client.headers = {"Origin: https://www.tolmera.com"};
    auto r = client.get(base + "/pemmet?method=OpenSafeBox");
    EXPECT_EQ(r.curl_code, 0);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "{\"info\":\"Unauthorized request!\"}");
    bridge.stop();
    service::set_current_settings(service::ServiceSettings());
}

}  // namespace
