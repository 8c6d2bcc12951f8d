// Tokens, cookies, passwords and signed queries never reach a log line: each case makes
// the code log its failure and then reads the telemetry agent's file.
#include <cstdlib>
#include <string>

#include "base/http/http_engine.h"
#include "base/platform/platform_library.h"
#include "quayforge/utility/utility.h"
#include "quayforge/weburl/web_url_manager.h"
#include "standins/kallunagent/kallun_agent.h"
#include "tests/quayforge_exports/exports_fixture.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

class SecretLogs : public exports_test::KernelStores {
protected:
    void SetUp() override {
        KernelStores::SetUp();
        agent_log_ = sandbox_.file("agent.log");
        ::setenv(KALLUN_AGENT_LOG_FILE_ENV, agent_log_.c_str(), 1);
        use_bundle_library(base::platform::kLibraryKallunAgent, "libkallunagent.so");
    }
    void TearDown() override {
        KernelStores::TearDown();
        ::unsetenv(KALLUN_AGENT_LOG_FILE_ENV);
    }
    // Waits for the failure's line, then answers whether the secret is anywhere in the file.
    void expect_logged_without(const std::string& line, const std::string& secret) {
        EXPECT_TRUE(testkit::wait_until([&] { return testkit::read_file(agent_log_).find(line) != std::string::npos; }))
            << "no line " << line;
        EXPECT_EQ(testkit::read_file(agent_log_).find(secret), std::string::npos) << secret;
    }
    std::string agent_log_;
};

TEST_F(SecretLogs, SafeBoxCookieOfAMalformedToken) {
    ASSERT_EQ(g_object_http_engine.initialize(), 0);
    base::http::HttpEngine::set_cookie_hosts({"tolmeracumbrel.com"});
    base::http::HttpEngine::clear_set_cookie_cache();
    ASSERT_EQ(g_object_http_engine.get()->on_set_cookie_arrived("SBOXTKN=SafeBoxSecret9",
                                                                "https://www.tolmeracumbrel.com/api/safebox"),
              0);
    EXPECT_EQ(utility::get_safebox_token(), "");
    expect_logged_without("invalid sboxtkn format", "SafeBoxSecret9");
    base::http::HttpEngine::clear_set_cookie_cache();
    g_object_http_engine.uninitialize();
}

TEST_F(SecretLogs, CommonParametersThatFailToParse) {
    auto table = weburl::get_weburlmanager();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->set_common_param(R"({"proxy_password":"ProxyPass7","client_type":"not a number"})"), 7);
    expect_logged_without("set_common_param param invalid", "ProxyPass7");
}

TEST_F(SecretLogs, UrlsWhoseCommonQueryCannotBeUpdated) {
    auto table = weburl::get_weburlmanager();
    ASSERT_TRUE(table);
    std::string url = "https://www.tolmeracumbrel.com/rest/list?sign=SignedQuery5&uk=42";
    EXPECT_EQ(table->update_url_common_param(url), 1);
    expect_logged_without("find url clienttype failed[https://www.tolmeracumbrel.com/rest/list]", "SignedQuery5");
    url = "https://www.tolmeracumbrel.com/rest/list?clienttype=8&sign=SignedQuery6";
    EXPECT_EQ(table->update_url_common_param(url), 1);
    expect_logged_without("find url logid failed[https://www.tolmeracumbrel.com/rest/list]", "SignedQuery6");
}

// Request log ids come from the secure source: the host's generator keeps its sequence.
TEST_F(SecretLogs, RequestLogIdsLeaveTheHostsGeneratorAlone) {
    auto table = weburl::get_weburlmanager();
    ASSERT_TRUE(table);
    std::srand(1234);
    const int expected = std::rand();
    std::srand(1234);
    std::string first;
    std::string second;
    ASSERT_EQ(table->get_random_id(first), 0);
    ASSERT_EQ(table->get_random_id(second), 0);
    EXPECT_EQ(std::rand(), expected);
    EXPECT_NE(first, second);
}

}  // namespace
