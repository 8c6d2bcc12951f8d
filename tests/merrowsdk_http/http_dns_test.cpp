// The engine's HTTP-DNS against the emulator's resolver over HTTPS: activation by a covered
// host's failure, the resolver's own request, one address per family, the refresh gap, ttl 0,
// and the pause after four refreshes, on the manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/http/http_engine.h"
#include "base/timer/clock.h"
#include "base/timer/manual_clock.h"
#include "base/util/role_hosts.h"
#include "merrowsdk/base/http_dns.h"
#include "merrowsdk/setting/app_setting_manager.h"
#include "merrowsdk/utility/utility.h"
#include "merrowsdk/weburl/web_url_manager.h"
#include "tests/base_http/http_fixture.h"
#include "tests/merrowsdk_http/engine_host.h"
#include "tests/merrowsdk_services/recording_host.h"
#include "tools/emulator/service_emulator.h"
#include "tools/testkit/wait_until.h"

namespace {

namespace hosts = base::util::role_hosts;
using merrow_http_test::set_host_setting;

class EngineHttpDns : public ::testing::Test {
protected:
    void SetUp() override {
        base::timer::set_clock(clock);
        service.start();
        merrow_http_test::trust_ca(service.certificates().ca_cert);
        merrow_http_test::clear_host_settings();
        // The resolver's host answers on loopback under the name its certificate carries.
        set_host_setting("a:application/http_dns_host", "localhost:" + std::to_string(service.port()));
        set_host_setting("a:application/http_dns_reserved_address", "127.0.0.1");
        ASSERT_EQ(host.start(), 0);
        ASSERT_EQ(utility::engine::get_app_setting_manager()->set_setting_function(
                      &merrow_http_test::get_host_setting, &merrow_http_test::put_host_setting,
                      &merrow_http_test::commit_host_settings),
                  0);
        ASSERT_EQ(utility::engine::get_web_url_manager()->set_common_param(R"({"ua":"engine/1"})"), 0);
        engine = utility::engine::get_http_engine();
        ASSERT_TRUE(engine);
        dns = boost::dynamic_pointer_cast<base::http::engine::HttpDns>(engine->resolver());
        ASSERT_TRUE(dns) << "the engine's HTTP engine resolves through the engine's HTTP-DNS";
        // The engine started before the host's settings were there: read them now.
        dns->uninitialize();
        dns->initialize();
        resolver_host = "localhost:" + std::to_string(service.port());
    }
    void TearDown() override {
        dns.reset();
        engine.reset();
        host.stop();
        base::timer::set_clock(nullptr);
    }

    bool wait_refreshes(int count) {
        return testkit::wait_until([&] { return dns->refresh_count() >= count && dns->refresh_task_id() == -1; });
    }
    std::string lookup(const std::string& url, int expected) {
        std::string entry = "-";
        EXPECT_EQ(dns->get_ip_by_http_dns(url, entry), expected) << url;
        return entry;
    }
    http_test::Outcome fetch(const std::string& url) {
        auto recorder = std::make_shared<http_test::Recorder>();
        std::int32_t id = 0;
        EXPECT_EQ(engine->download_to_memory(url, "", {}, recorder->callback(), &id), 0);
        EXPECT_TRUE(recorder->wait_for(1, 60));
        const auto outcomes = recorder->outcomes();
        return outcomes.empty() ? http_test::Outcome() : outcomes[0];
    }

    std::shared_ptr<base::timer::ManualClock> clock = std::make_shared<base::timer::ManualClock>();
    emulator::ServiceEmulator service;
    merrow_test::RecordingHost host;
    boost::shared_ptr<base::http::HttpEngine> engine;
    boost::shared_ptr<base::http::engine::HttpDns> dns;
    std::string resolver_host;
};

TEST_F(EngineHttpDns, OnlyAnUnresolvedOrInsecureCoveredHostActivatesIt) {
    struct Row {
        const char* name;
        int code;
        std::string url;
        bool activates;
    } rows[] = {
        {"connection refused on a covered host", 7, "https://files.tolmeracumbrel.com/x", false},
        {"unresolved host outside the covered set", 6, "https://games.tolmeracumbrel.com/x", false},
        {"no URL", 6, "", false},
        {"unresolved covered host", 6, "https://files.tolmeracumbrel.com/x", true},
        {"TLS connect error, host in capitals", 35, "https://DATA.tolmeracumbrel.com:8443/x", true},
        {"certificate not verified on the resolver's own host", 60, "https://localhost/x", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dns->uninitialize();
        dns->initialize();
        EXPECT_FALSE(dns->get_enable_http_dns());
        dns->http_task_complete(0, row.code, row.url);
        EXPECT_EQ(dns->active(), row.activates);
        EXPECT_EQ(dns->get_enable_http_dns(), row.activates);
    }
    // The first activation refreshed at once; the later ones fell within the minute.
    ASSERT_TRUE(wait_refreshes(1));
    EXPECT_EQ(service.calls().count("v2/23"), 1u);
}

TEST_F(EngineHttpDns, AFailedCoveredRequestBringsAddressesOnePerFamilyAndVerificationStays) {
    // No system resolver knows the service's hosts here: the request fails with 6.
    const std::string port = std::to_string(service.port());
    const auto failed = fetch("https://files.tolmeracumbrel.com:" + port + "/v2/23?label=drev");
    EXPECT_EQ(failed.curl, 6);
    ASSERT_TRUE(wait_refreshes(1));
    const auto calls = service.calls().since(0, "v2/23");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].target, "/v2/23?label=drev");
    EXPECT_TRUE(calls[0].cookies.empty()) << "the resolver's request carries no account cookie";
    EXPECT_EQ(calls[0].uk, "");

    struct Row {
        const char* name;
        std::string url;
        int code;
        std::string entry;
    } rows[] = {
        {"both families, default https port", "https://files.tolmeracumbrel.com/a?b=c", 0,
         "files.tolmeracumbrel.com:443:127.0.0.1,::1"},
        {"explicit port, host in capitals", "https://WWW.tolmeracumbrel.com:8443/", 0,
         "www.tolmeracumbrel.com:8443:127.0.0.1,::1"},
        {"plain http", "http://account.tolmeracumbrel.com/", 0, "account.tolmeracumbrel.com:80:127.0.0.1,::1"},
        {"covered host the answer left out", "https://upload.tolmeracumbrel.com/", 0, "-"},
        {"another scheme without a port", "ftp://files.tolmeracumbrel.com/x", 1, "-"},
        {"host not covered", "https://games.tolmeracumbrel.com/", 2, "-"},
        {"empty URL", "", 7, "-"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lookup(row.url, row.code), row.entry);
    }

    // The same request now reaches the emulator's address, and the certificate (made for
    // localhost) is still checked against the name asked for.
    const auto overridden = fetch("https://files.tolmeracumbrel.com:" + port + "/v2/23?label=drev");
    EXPECT_EQ(overridden.curl, 60) << "connected by the cached address; verification on";
    EXPECT_EQ(service.calls().count("v2/23"), 1u);

    // An address from the cache is what the request really uses: one nobody listens on.
    emulator::ServiceSettings::DnsHost elsewhere;
    elsewhere.ipv4 = {"127.0.0.2"};
    elsewhere.ipv6 = {};
    service.settings().set_dns_host(hosts::kData, elsewhere);
    clock->advance(60000);
    ASSERT_EQ(dns->refresh_domain_ip_cache(), 0);
    ASSERT_TRUE(wait_refreshes(2));
    EXPECT_EQ(lookup("https://data.tolmeracumbrel.com:" + port + "/", 0),
              "data.tolmeracumbrel.com:" + port + ":127.0.0.2");
    EXPECT_EQ(fetch("https://data.tolmeracumbrel.com:" + port + "/v2/23?label=drev").curl, 7);
    EXPECT_EQ(fetch(service.root() + "v2/23?label=drev").status, 200) << "a URL by address is not covered";
    host.drain_worker();
    EXPECT_EQ(host.count_lines("label=drev"), 0u) << "no URL in the engine's log";
    EXPECT_EQ(host.count_lines("127.0.0.2"), 0u) << "nor an address";
}

TEST_F(EngineHttpDns, RefreshesAMinuteApartTtlZeroClearsAndFourRefreshesPause) {
    set_host_setting("a:system_limit/http_dns_interval_seconds", "10");
    dns->http_task_complete(0, 35, "https://files.tolmeracumbrel.com/");
    ASSERT_TRUE(wait_refreshes(1));
    EXPECT_EQ(lookup("https://files.tolmeracumbrel.com/", 0), "files.tolmeracumbrel.com:443:127.0.0.1,::1");

    EXPECT_EQ(dns->refresh_domain_ip_cache(), 0);
    clock->advance(59999);
    EXPECT_EQ(dns->refresh_domain_ip_cache(), 0);
    EXPECT_EQ(dns->refresh_task_id(), -1) << "within the minute nothing is sent";
    EXPECT_EQ(service.calls().count("v2/23"), 1u);
    clock->advance(1);
    EXPECT_EQ(dns->refresh_domain_ip_cache(), 0);
    ASSERT_TRUE(wait_refreshes(2));
    EXPECT_EQ(service.calls().count("v2/23"), 2u);

    // ttl 0 makes the whole answer unusable: every set empties, even with addresses listed.
    for (const auto& entry : service.settings().dns_hosts()) {
        auto cleared = entry.second;
        cleared.ttl = 0;
        service.settings().set_dns_host(entry.first, cleared);
    }
    clock->advance(60000);
    EXPECT_EQ(dns->refresh_domain_ip_cache(), 0);
    ASSERT_TRUE(wait_refreshes(3));
    EXPECT_EQ(lookup("https://files.tolmeracumbrel.com/", 0), "-");
    EXPECT_EQ(lookup("https://" + resolver_host + "/", 0), resolver_host + ":127.0.0.1")
        << "the resolver's own host falls back to its reserved address";

    clock->advance(60000);
    EXPECT_EQ(dns->refresh_domain_ip_cache(), 0);
    ASSERT_TRUE(wait_refreshes(4));
    // Four refreshes: no resolve entries for I × 4 = 40 s after the last one.
    EXPECT_FALSE(dns->get_enable_http_dns());
    clock->advance(40000);
    EXPECT_FALSE(dns->get_enable_http_dns());
    clock->advance(1);
    EXPECT_TRUE(dns->get_enable_http_dns());
    EXPECT_EQ(dns->refresh_count(), 0) << "the pause's end starts the count again";
}

TEST_F(EngineHttpDns, SwitchedOffBySettingAndGoneAfterTeardown) {
    dns->http_task_complete(0, 6, "https://files.tolmeracumbrel.com/");
    ASSERT_TRUE(wait_refreshes(1));
    EXPECT_TRUE(dns->get_enable_http_dns());
    set_host_setting("a:system_limit/http_dns_enable", "0");
    EXPECT_FALSE(dns->get_enable_http_dns());
    set_host_setting("a:system_limit/http_dns_enable", "1");
    dns->uninitialize();
    EXPECT_FALSE(dns->active());
    EXPECT_EQ(lookup("https://files.tolmeracumbrel.com/", 2), "-") << "an empty cache covers nothing";
}

}  // namespace
