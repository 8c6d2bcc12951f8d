#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tessik/src/core/tessik.h"
#include "tests/tessik/tessik_home.h"
#include "tools/emulator/tessikstats/bt_statistics_endpoint.h"
#include "tools/testkit/https_server.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

using namespace std::chrono_literals;
using emulator::tessikstats::BtStatisticsEndpoint;

namespace {

bool has_record(const std::vector<std::string>& records, const std::string& part) {
    return std::any_of(records.begin(), records.end(),
                       [&](const std::string& r) { return r.find(part) != std::string::npos; });
}

// The library posting to the emulator's statistics endpoint over HTTPS (or plain HTTP).
class TessikStatisticsUpload : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        testkit::HttpsServer::Options options;
        options.tls = GetParam();
        server = std::make_unique<testkit::HttpsServer>(options);
        endpoint.mount(*server);
        server->start();
        home.write_library_config(server->base_url() + "/statistics", server->certificates().ca_cert);
    }
    void TearDown() override { tessik_cleanup(); }

    testkit::Sandbox box {"tessik"};
    tessiktest::TessikHome home {box.path()};
    BtStatisticsEndpoint endpoint;
    std::unique_ptr<testkit::HttpsServer> server;
};

TEST_P(TessikStatisticsUpload, RecordsArriveWithTheirHeadersAndSurviveAnEndpointOutage) {
    const bool https = GetParam();
    endpoint.fail_next(2);  // the first tries meet an endpoint that is down
    ASSERT_EQ(tessik_init(home.param()), 0);
    ASSERT_EQ(tessik_set_param(tessik::BT_KEY_UID, "7"), 0);
    ASSERT_EQ(tessik_set_param(tessik::BT_KEY_COOKIE, "TMUSS=secret"), 0);
    ASSERT_EQ(tessik_set_param(tessik::BT_KEY_USER_AGENT, "extra"), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return has_record(endpoint.records(), "type=tessik_init"); }, 15s, 20ms));
    const auto uploads = endpoint.uploads();
    ASSERT_GE(uploads.size(), 3u);
    EXPECT_FALSE(uploads[0].accepted);
    EXPECT_FALSE(uploads[1].accepted);
    const auto& ok = uploads.back();
    EXPECT_TRUE(ok.accepted) << ok.problem;
    EXPECT_EQ(ok.target.substr(0, ok.target.find('?')), "/statistics");
    EXPECT_NE(ok.target.find("?ver=1&clienttype=36&version=1.0.10.30"), std::string::npos);
    EXPECT_EQ(ok.user_agent, "cumbrel;BT;1.0.10.30;extra");
    EXPECT_EQ(ok.content_encoding, "gzip,deflate");
    // the login cookie travels only over https
    EXPECT_EQ(ok.cookie, https ? "TMUSS=secret" : "");
    EXPECT_EQ(endpoint.records()[0],
              "op=bt@#type=tessik_init@#version=1.0.10.30@#platform=10@#product=0@#uid=7@#deviceid=@#app_version=");

    // records made while stopping are sent by the final flush
    char hash[65];
    ASSERT_EQ(tessik_add_torrent0("magnet:?xt=urn:btih:7123456789abcdef0123456789abcdef01234567", hash), 0);
    ASSERT_EQ(tessik_cleanup(), 0);
    const auto records = endpoint.records();
    EXPECT_TRUE(has_record(records, "hashstr=7123456789abcdef0123456789abcdef01234567@#"));
    EXPECT_TRUE(has_record(records, "@#operation=cleanup@#uid=7"));
}

INSTANTIATE_TEST_SUITE_P(Transport, TessikStatisticsUpload, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "https" : "http"; });

}  // namespace
