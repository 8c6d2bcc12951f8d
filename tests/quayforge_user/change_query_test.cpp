#include <string>
#include <vector>

#include "base/common_event.h"
#include "quayforge/user/user_center.h"
#include "tests/quayforge_user/user_fixture.h"
#include "tools/testkit/wait_until.h"

namespace user_test {
namespace {

constexpr const char* kChange = "rest/2.0/membership/status";

class ChangeQuery : public UserFixture {
protected:
    void SetUp() override {
        UserFixture::SetUp();
        use_manual_clock();
        app().put("application", "enable_membership_change_query", "1");
    }
    // Raises the transfer event as the transfer listener does and waits for its hooks.
    void transfers_event(const char* text) {
        ASSERT_TRUE(base::raise_common_event(63, text));
        flush_events();
    }
    // Timer jobs queued on the worker loop run before the marker; their requests are then
    // registered, and done once the user centre is idle.
    std::size_t settle() {
        flush_events();
        EXPECT_TRUE(wait_idle());
        flush_events();
        return calls(kChange);
    }
};

TEST_F(ChangeQuery, TransfersKeepTheTimerRunningUntilAllStop) {
    app().put("application", "membership_change_query_interval", "10");  // raised to 30
    start_center();
    std::size_t sent = settle();
    transfers_event(R"({"status":"1","is_download":"1","is_all_stop":"0"})");
    EXPECT_EQ(settle(), ++sent) << "the first gated query passes";
    EXPECT_EQ(g_object_user_center.get()->change_query_reasons(), 2u);
    EXPECT_TRUE(g_object_user_center.get()->change_query_timer_running());
    clock->advance(29999);
    EXPECT_EQ(settle(), sent);
    clock->advance(1);
    EXPECT_EQ(settle(), ++sent) << "the timer ticks every 30 s, not every 10";
    transfers_event(R"({"status":"1","is_download":"0","is_all_stop":"0"})");
    EXPECT_EQ(settle(), sent) << "gated: no 30 s since the last gated query";
    transfers_event(R"({"status":"2","is_download":"1","is_all_stop":"1"})");
    EXPECT_EQ(g_object_user_center.get()->change_query_reasons(), 0u);
    EXPECT_FALSE(g_object_user_center.get()->change_query_timer_running());
    clock->advance(120000);
    EXPECT_EQ(settle(), sent);
    transfers_event(R"({"status":"2","is_download":"0","is_all_stop":"1"})");
    EXPECT_EQ(settle(), ++sent) << "the end of uploads asks once more";
    transfers_event(R"({"status":"1","is_download":"1"})");
    EXPECT_EQ(settle(), sent) << "an event without all three members changes nothing";
}

TEST_F(ChangeQuery, LostHeartbeatsStartTheTimerAndAGoodOneStopsIt) {
    app().put("application", "heartbeat_disconnect_membership_query_percent", "100");
    start_center();
    std::size_t sent = settle();
    push->beat(100002);
    EXPECT_EQ(g_object_user_center.get()->change_query_reasons(), 1u);
    clock->advance(30000);
    EXPECT_EQ(settle(), ++sent);
    push->beat(0);
    EXPECT_FALSE(g_object_user_center.get()->change_query_timer_running());
    clock->advance(90000);
    EXPECT_EQ(settle(), sent);
}

TEST_F(ChangeQuery, AHeartbeatRatioOfZeroLeavesTheTimerIdle) {
    start_center();
    const std::size_t sent = settle();
    push->beat(100002);
    EXPECT_EQ(g_object_user_center.get()->change_query_reasons(), 0u);
    clock->advance(60000);
    EXPECT_EQ(settle(), sent);
}

TEST_F(ChangeQuery, TheGateWaitsThirtySecondsAndSkipsSvip) {
    start_center();
    std::size_t sent = settle();
    auto center = g_object_user_center.get();
    EXPECT_EQ(center->change_query(), 0);
    EXPECT_EQ(settle(), ++sent);
    clock->advance(20000);
    EXPECT_EQ(center->change_query(), 0);
    EXPECT_EQ(settle(), sent);
    clock->advance(11000);
    EXPECT_EQ(center->change_query(), 0);
    EXPECT_EQ(settle(), ++sent);
    transfers->report(false, 1000100);
    EXPECT_EQ(settle(), sent) << "an upload error inside the gate";
    clock->advance(31000);
    transfers->report(true, 1000100);
    EXPECT_EQ(settle(), sent) << "download errors are ignored";
    transfers->report(false, 1000100);
    EXPECT_EQ(settle(), ++sent);
    app().erase("application", "enable_membership_change_query");
    app().put("application", "enable_membership_change_query", "0");
    EXPECT_EQ(center->init_change_query_config(), 0);
    clock->advance(31000);
    EXPECT_EQ(center->change_query(), 0);
    EXPECT_EQ(settle(), sent) << "switched off";
}

struct ChangeCase {
    const char* rule;
    std::vector<std::string> names;
    int memberships;
    int quotas;
    int save_events;
    int unzip_events;
};

// Each named change is served: membership and quota refresh, the coupons as their events.
TEST_F(ChangeQuery, ChangeListsRefreshExactlyWhatChanged) {
    start_center();
    settle();
    const std::vector<ChangeCase> cases = {
        {"membership and quota", {"user_vip_status", "user_volume"}, 1, 1, 0, 0},
        {"idle-download card is a membership change", {"privilegecard_idle_download"}, 1, 0, 0, 0},
        {"the save coupon alone", {"file_transtorage_coupon"}, 0, 0, 1, 0},
        {"save coupon and membership both served", {"file_transtorage_coupon", "user_vip_status"}, 1, 0, 1, 0},
        {"the unzip coupon alone", {"unzip_coupon"}, 0, 0, 0, 1},
        {"both coupons", {"unzip_coupon", "file_transtorage_coupon"}, 0, 0, 1, 1},
        {"unknown names and an empty list refresh nothing", {"other"}, 0, 0, 0, 0},
    };
    auto center = g_object_user_center.get();
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::size_t m = calls("rest/2.0/membership/user"), q = calls("api/quota");
        const std::size_t s = Events::instance().of(72).size(), u = Events::instance().of(73).size();
        ASSERT_EQ(admin("__admin/changes", {{"uk", "1001"}, {"names", c.names}}).find("\"ok\":true") !=
                      std::string::npos,
                  true);
        EXPECT_EQ(center->change_query_internal(), 0);
        settle();
        ASSERT_TRUE(wait_idle());
        flush_events();
        EXPECT_EQ(calls("rest/2.0/membership/user"), m + c.memberships);
        EXPECT_EQ(calls("api/quota"), q + c.quotas);
        EXPECT_EQ(Events::instance().of(72).size(), s + c.save_events);
        EXPECT_EQ(Events::instance().of(73).size(), u + c.unzip_events);
    }
    EXPECT_NE(admin("__admin/changes", {{"uk", "1001"}, {"names", "user_volume"}}).find("names must be a list"),
              std::string::npos);
}

TEST_F(ChangeQuery, SvipAccountsAreNeverAskedThroughTheGate) {
    const std::int64_t now = clock->wall_ms() / 1000;
    set_fixture("membership/1001", membership_reply(now, {product("vip", now - 10, now + 1000, "svip")}, 4));
    start_center();
    settle();
    ASSERT_EQ(g_object_user_center.get()->get_membership_type(), 2);
    const std::size_t sent = calls(kChange);
    EXPECT_EQ(g_object_user_center.get()->change_query(), 0);
    EXPECT_EQ(settle(), sent);
    EXPECT_EQ(g_object_user_center.get()->change_query_internal(), 0);
    EXPECT_EQ(settle(), sent + 1) << "the ungated entry still asks";
    EXPECT_NE(records(kChange).back().target.find("vip=2"), std::string::npos) << records(kChange).back().target;
}

}  // namespace
}  // namespace user_test
