// The start and stop orders run in this process against the managers of the build: every
// row of the table starts and stops its own holder, and the HTTP engine starts after the
// settings it is configured from.
#include <gtest/gtest.h>

#include <string>

#include "base/http/http_dns.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/setting/settings_envelope.h"
#include "base/util/digest.h"
#include "quayforge/core/http_engine_setup.h"
#include "tests/quayforge_core/manager_probes.h"
#include "tools/testkit/sandbox.h"

namespace {

using quayforge::Order;

class KernelStart : public ::testing::Test {
protected:
    void SetUp() override {
        std::string sealed;
        ASSERT_TRUE(base::setting::SettingsEnvelope::seal(
            "[application]\n"
            "http_dns_host=127.0.0.1:9\n"
            "http_dns_account_id=4321\n"
            "http_dns_account_secret=Secret20LettersAbcde\n"
            "[url]\n"
            "cumbrel_https_root_path=https://127.0.0.1:9443/\n",
            base::setting::SettingFamily::kDebug, sealed));
        box_.write("DebugSet.db", sealed);
        ASSERT_TRUE(base::messageloop::initialize());
    }
    void TearDown() override { base::messageloop::uninitialize(); }

    testkit::Sandbox box_{"kernel-start"};
};

TEST_F(KernelStart, EachOrderStartsAndStopsExactlyItsManagers) {
    struct ModeCase {
        const char* name;
        Order start;
        int last_start;
        Order stop;
        int last_stop;
    };
    const ModeCase cases[] = {
        {"normal", Order::normal_start, 50, Order::normal_stop, 52},
        {"video player", Order::video_start, 11, Order::video_stop, 9},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        quayforge::run_order(c.start, 1, c.last_start, box_.path());
        kernel_test::expect_running(c.start);
        quayforge::run_order(c.stop, 1, c.last_stop);
        kernel_test::expect_none_running();
    }
}

TEST_F(KernelStart, TheStartedEngineTakesItsResolverAccountAndCookiesOfTheServiceHostsOnly) {
    quayforge::run_order(Order::normal_start, 1, 17, box_.path());
    auto engine = utility::get_http_engine();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->http_dns());

    const std::string t = std::to_string(1000 + 300);
    EXPECT_EQ(engine->http_dns()->build_resolve_url(1000),
              "https://127.0.0.1:9/v4/resolve?account_id=4321&tag=Cumbrel&t=" + t +
                  "&sign=" + base::util::md5("Cumbrel-Secret20LettersAbcde-" + t));

    struct CookieCase {
        const char* name;
        const char* url;
        bool kept;
    };
    const CookieCase cookie_cases[] = {
        {"TMUSS", "https://127.0.0.1:9443/api/list", true},
        {"STOKEN", "https://www.tolmeracumbrel.com/", true},
        {"SBOXTKN", "https://files.tolmeralab.net/file", true},
        {"sandbox_scene_uid", "https://eviltolmeracumbrel.com/", false},
        {"VEVUVUD", "https://127.0.0.2:9443/", false},
    };
    base::http::HttpEngine::clear_set_cookie_cache();
    for (const CookieCase& c : cookie_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine->on_set_cookie_arrived(std::string(c.name) + "=1; path=/", c.url), 0);
        std::string value;
        EXPECT_EQ(base::http::HttpEngine::get_cache_cookie(c.name, value) == 0, c.kept);
    }
    base::http::HttpEngine::clear_set_cookie_cache();
    engine.reset();
    quayforge::run_order(Order::normal_stop, 1, 52);
}

TEST(CookieHosts, WithoutSettingsOnlyTheServiceDomainsCount) {
    EXPECT_EQ(quayforge::service_cookie_hosts(), (std::vector<std::string>{"tolmeracumbrel.com", "tolmeralab.net"}));
}

}  // namespace
