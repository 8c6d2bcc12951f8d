#include <string>

#include "base/sdk/mac_login_sdk_wrapper.h"
#include "quayforge/user/user_center.h"
#include "tests/quayforge_user/user_fixture.h"
#include "tools/testkit/wait_until.h"

namespace user_test {
namespace {

constexpr std::int64_t kSecond = 1000;

class Timers : public UserFixture {
protected:
    void SetUp() override {
        UserFixture::SetUp();
        use_manual_clock();
    }
    // Moves time on and lets what the timers started finish.
    void pass(std::int64_t ms) {
        clock->advance(ms);
        flush_events();
        ASSERT_TRUE(wait_idle());
    }
};

// In an enterprise space every account timer runs with its own period.
TEST_F(Timers, EnterpriseSpaceTimersRunTheirPeriods) {
    app().put("system_limit", "enable_report_user", "1");
    start_center("2001");
    flush_events();
    ASSERT_TRUE(wait_idle());
    const std::size_t membership = calls("rest/2.0/membership/user"), quota = calls("api/quota"),
                      type = calls("mid_enterprise_v2/ticket/api/getcomboinfo"),
                      privilege = calls("mid_enterprise_v2/ticket/api/list");
    pass(900 * kSecond);
    EXPECT_EQ(calls("api/quota"), quota + 1) << "quota every 900 s";
    EXPECT_EQ(calls("rest/2.0/membership/user"), membership);
    pass(10800 * kSecond - 900 * kSecond);
    EXPECT_EQ(calls("mid_enterprise_v2/ticket/api/getcomboinfo"), type + 1) << "enterprise queries every 10800 s";
    EXPECT_EQ(calls("mid_enterprise_v2/ticket/api/list"), privilege + 1);
    pass(43200 * kSecond - 10800 * kSecond);
    EXPECT_EQ(calls("rest/2.0/membership/user"), membership + 1) << "membership every 43200 s";
    EXPECT_EQ(calls("api/report/user"), 0u) << "no user report in an enterprise space: no URL";
}

// The settings give the personal space's quota and report periods; logout stops them.
TEST_F(Timers, ThePersonalSpaceTimersRunTheSettingsPeriods) {
    app().put("system_limit", "quotacache_valid_interval", "60");
    app().put("system_limit", "enable_report_user", "1");
    app().put("system_limit", "report_user_interval", "120");
    start_center();
    flush_events();
    ASSERT_TRUE(wait_idle());
    const std::size_t quota = calls("api/quota");
    EXPECT_EQ(calls("api/report/user"), 1u);
    pass(60 * kSecond);
    EXPECT_EQ(calls("api/quota"), quota + 1) << "the setting gives the quota period";
    pass(60 * kSecond);
    EXPECT_GE(calls("api/report/user"), 2u) << "the report timer has its own period";
    // Logout stops every timer but the online log's.
    EXPECT_EQ(g_object_user_center.get()->clear_internal_state(), 0);
    const std::size_t after = calls("api/quota"), reports = calls("api/report/user");
    pass(3600 * kSecond);
    EXPECT_EQ(calls("api/quota"), after);
    EXPECT_EQ(calls("api/report/user"), reports);
}

// A whole day at the default periods: no membership or enterprise query without a demand.
TEST_F(Timers, ThePersonalSpaceRefreshesItsMembershipOnlyOnDemand) {
    app().put("system_limit", "enable_report_user", "1");
    start_center();
    flush_events();
    ASSERT_TRUE(wait_idle());
    const std::size_t membership = calls("rest/2.0/membership/user"), quota = calls("api/quota");
    // An hour at a time, so each step's few quota queries finish before the next.
    for (int hour = 0; hour < 24; ++hour) pass(3600 * kSecond);
    EXPECT_GE(calls("api/quota"), quota + 24) << "the quota timer ran the whole day";
    EXPECT_EQ(calls("rest/2.0/membership/user"), membership);
    EXPECT_EQ(calls("mid_enterprise_v2/ticket/api/getcomboinfo"), 0u);
}

// The previous client's login library does not exist here: nothing to take over.
TEST(OldClientLogin, EveryOperationAnswersNothing) {
    MacLoginSdkWrapper wrapper("product", "key", "flag", "bundle");
    std::string first = "kept", second;
    wrapper.get_auto_login_info(first, second);
    EXPECT_EQ(first, "kept");
    EXPECT_EQ(second, "");
    EXPECT_EQ(wrapper.get_auto_login_tmuss(), "");
    EXPECT_EQ(wrapper.get_auto_login_stoken("any"), "");
    wrapper.logout();
}

}  // namespace
}  // namespace user_test

namespace user_test {
namespace {

class Lifecycle : public UserFixture {};

// Started and stopped again and again with requests in flight: nothing is left behind.
TEST_F(Lifecycle, StartAndStopWithRequestsInFlight) {
    service.faults().add(emulator::FaultRule::from_json({{"endpoint", "*"}, {"delay_ms", 50}}));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        start_center(round % 2 ? "2001" : "0");
        EXPECT_GT(g_object_user_center.get()->size(), 0u);
        if (round % 2) {
            EXPECT_EQ(g_object_user_center.get()->clear_internal_state(), 0);
        }
        stop_and_release(g_object_user_center);
        EXPECT_FALSE(g_object_user_center.get());
    }
}

}  // namespace
}  // namespace user_test
