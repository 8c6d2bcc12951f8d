// The emulator's resolver for the sync engines: one answer for every service host, a ttl for
// the whole answer, string error codes, and a note of any account cookie that came.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "base/util/role_hosts.h"
#include "tools/emulator/service_emulator.h"
#include "tools/testkit/http_fetch.h"

TEST(EngineResolverEndpoint, AnswersEveryServiceHostAndRecordsCookies) {
    emulator::ServiceEmulator service;
    service.start();
    testkit::HttpFetch fetch;
    fetch.ca_file = service.certificates().ca_cert;
    const auto reply = fetch.get(service.root() + "v2/23?label=drev");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto json = nlohmann::json::parse(reply.body, nullptr, false);
    ASSERT_TRUE(json.is_object()) << reply.body;
    EXPECT_EQ(json["data"][base::util::role_hosts::kWeb]["ip"], nlohmann::json::array({"127.0.0.1", "::1"}));
    EXPECT_EQ(json.value("ttl", -1), 300);

    emulator::ServiceSettings::DnsHost cleared;
    cleared.ttl = 0;
    service.settings().set_dns_host(base::util::role_hosts::kWeb, cleared);
    EXPECT_EQ(nlohmann::json::parse(fetch.get(service.root() + "v2/23?label=drev").body).value("ttl", -1), 0);

    const auto refused = fetch.get(service.root() + "v2/23?label=other");
    EXPECT_EQ(refused.status, 400);
    EXPECT_TRUE(nlohmann::json::parse(refused.body)["error_code"].is_string());

    fetch.cookie = "TMUSS=" + service.users().by_uk("1001")->tmuss;
    fetch.get(service.root() + "v2/23?label=drev");
    const auto calls = service.calls().since(0, "v2/23");
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].uk, "") << "no cookie, no account";
    EXPECT_EQ(calls[3].uk, "1001") << "an account cookie that came is on record";
}
