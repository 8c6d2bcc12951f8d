#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "quayforge/user/user_center.h"
#include "tests/quayforge_user/user_fixture.h"
#include "tools/testkit/wait_until.h"

namespace user_test {
namespace {

constexpr std::int64_t kHour = 3600 * 1000;

// Milliseconds of a local (here: UTC) date and time.
std::int64_t at(int day, int hour, int minute, int second = 0) {
    std::tm parts = {};
    parts.tm_year = 2026 - 1900;
    parts.tm_mon = 11;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&parts)) * 1000;
}

class OnlineLog : public UserFixture {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        UserFixture::SetUp();
    }
    void login_at(std::int64_t wall_ms) {
        use_manual_clock(wall_ms);
        start_center();
        ASSERT_TRUE(wait_idle());
    }
    std::vector<std::string> lines() { return agent_lines("op=user_login_online@#type=online_time"); }
};

TEST_F(OnlineLog, ALogoutClosesThePeriodOfTheDay) {
    login_at(at(18, 9, 0));
    clock->advance(6 * kHour + 30 * 60 * 1000);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(g_object_user_center.get()->clear_internal_state(), 0);
    const auto written = lines();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_NE(written[0].find("online_start_time=2026-12-18 09:00:00@#online_end_time=2026-12-18 15:30:00"),
              std::string::npos)
        << written[0];
    EXPECT_EQ(g_object_user_center.get()->on_upload_online_log(), 0);
    EXPECT_EQ(lines().size(), 1u) << "no period open, nothing written";
}

TEST_F(OnlineLog, TheDailyCutComesBetween2355AndMidnight) {
    login_at(at(18, 10, 0));
    clock->advance(at(18, 23, 55) - at(18, 10, 0) - 1000);
    EXPECT_TRUE(lines().empty());
    clock->advance(300 * 1000);
    ASSERT_TRUE(testkit::wait_until([&] { return lines().size() == 1; }));
    const std::string line = lines()[0];
    EXPECT_NE(line.find("online_start_time=2026-12-18 10:00:00@#online_end_time=2026-12-18 23:5"), std::string::npos)
        << line;
    // The next period starts at the cut and ends at the next day's cut, 24 hours later.
    clock->advance(24 * kHour);
    ASSERT_TRUE(testkit::wait_until([&] { return lines().size() == 2; }));
    EXPECT_NE(lines()[1].find("online_start_time=2026-12-19 00:00:00@#online_end_time=2026-12-19 23:5"),
              std::string::npos)
        << lines()[1];
}

TEST_F(OnlineLog, ALoginAfterTheCutWaitsADayAndStartsAtMidnight) {
    login_at(at(18, 23, 57));
    clock->advance(24 * kHour - 1000);
    EXPECT_TRUE(lines().empty());
    clock->advance(1000);
    ASSERT_TRUE(testkit::wait_until([&] { return lines().size() == 1; }));
    EXPECT_NE(lines()[0].find("online_start_time=2026-12-19 00:00:00@#online_end_time=2026-12-19 23:57:00"),
              std::string::npos)
        << lines()[0];
}

TEST_F(OnlineLog, ALogoutOnTheNextDayReportsThatDayOnly) {
    login_at(at(18, 22, 0));
    clock->set_wall_ms(at(19, 1, 0));
    EXPECT_EQ(g_object_user_center.get()->clear_internal_state(), 0);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_NE(lines()[0].find("online_start_time=2026-12-19 00:00:00@#online_end_time=2026-12-19 01:00:00"),
              std::string::npos)
        << lines()[0];
}

TEST_F(OnlineLog, AClockSetBackKeepsThePeriodOpen) {
    login_at(at(18, 10, 0));
    clock->set_wall_ms(at(18, 9, 0));
    EXPECT_EQ(g_object_user_center.get()->on_upload_online_log(), 1);
    EXPECT_TRUE(lines().empty());
    clock->set_wall_ms(at(18, 11, 0));
    EXPECT_EQ(g_object_user_center.get()->on_upload_online_log(), 0);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_NE(lines()[0].find("2026-12-18 10:00:00@#online_end_time=2026-12-18 11:00:00"), std::string::npos);
}

}  // namespace
}  // namespace user_test
