#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "quayforge/user/account_json.h"
#include "quayforge/user/membership_query_processor.h"
#include "quayforge/weburl/web_url_manager.h"
#include "quayforge/user/user_center.h"
#include "tests/quayforge_user/user_fixture.h"
#include "tools/testkit/wait_until.h"

namespace user_test {
namespace {

using nlohmann::json;

struct PeriodCase {
    const char* rule;
    json reply;
    int type;  // -1: the reply is invalid
    int level;
};

// Product periods of one reply to membership type and level.
TEST(MembershipPeriods, RepliesGiveTypeAndLevel) {
    const std::vector<PeriodCase> cases = {
        {"vip0 is no membership", membership_reply(150, {product("vip", 100, 200, "vip", "vip0")}, 1), 0, 1},
        {"an SVIP period holding now gives SVIP", membership_reply(150, {product("vip", 100, 200, "svip")}, 5), 2, 5},
        {"an SVIP period ended a second ago gives none", membership_reply(201, {product("vip", 100, 200, "svip")}, 5),
         0, 5},
        {"a nested purchase keeps the outer period's end",
         membership_reply(190, {product("vip", 100, 200), product("vip", 150, 180)}, 0), 1, 0},
        {"touching periods merge", membership_reply(250, {product("vip", 100, 200), product("vip", 200, 300)}, 0), 1,
         0},
        {"VIP waiting behind a running SVIP still counts, SVIP wins",
         membership_reply(450, {product("vip", 500, 600), product("vip", 100, 460, "svip")}, 0), 2, 0},
        {"a future VIP period alone is no membership", membership_reply(450, {product("vip", 500, 600)}, 0), 0, 0},
        {"a future VIP period behind a future SVIP period counts",
         membership_reply(450, {product("vip", 500, 600), product("vip", 460, 480, "svip")}, 0), 1, 0},
        {"an element without end_time is skipped",
         membership_reply(150, {json{{"cluster", "vip"}, {"product_name", "x"}, {"start_time", 1}},
                                product("vip", 100, 200)},
                          3),
         1, 3},
        {"an SVIP product without its upgrade flag spoils the reply",
         membership_reply(150, {json{{"cluster", "vip"}, {"product_name", "s"}, {"detail_cluster", "svip"},
                                     {"start_time", 100}, {"end_time", 200}}},
                          0),
         -1, 0},
        {"a level text that is no integer spoils the reply",
         json{{"currenttime", 150}, {"product_infos", json::array()}, {"level_info", {{"current_level", "high"}}}},
         -1, 0},
        {"level_info without current_level is level 0",
         json{{"currenttime", 150}, {"product_infos", json::array()}, {"level_info", json::object()}}, 0, 0},
        {"a reply without currenttime is invalid", json{{"product_infos", json::array()}, {"level_info", json::object()}},
         -1, 0},
    };
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(c.rule);
        if (c.type < 0) {
            EXPECT_THROW(user::MembershipQueryProcessor::parse_reply(c.reply.dump()), std::exception);
            continue;
        }
        const auto tree = user::MembershipQueryProcessor::parse_reply(c.reply.dump());
        EXPECT_EQ(tree.get<int>("membership_type"), c.type);
        EXPECT_EQ(tree.get<int>("membership_level"), c.level);
    }
}

TEST(MembershipPeriods, CardsActiveAtNowCarryTheirEnd) {
    const json reply = membership_reply(
        150,
        {product("privilegecard_work", 100, 200), product("privilegecard_life", 160, 300),
         product("privilegecard_audio_visual", 10, 400), product("vipv2", 100, 150),
         product("cumbrel_common_listening_notes_vip", 150, 151)},
        0);
    const auto tree = user::MembershipQueryProcessor::parse_reply(reply.dump());
    EXPECT_EQ(tree.get<std::string>("privilegecard_work_paid"), "true");
    EXPECT_EQ(tree.get<std::int64_t>("privilegecard_work_end_time"), 200);
    EXPECT_EQ(tree.get<std::string>("privilegecard_life_paid"), "false");  // not begun
    EXPECT_EQ(tree.get<std::int64_t>("privilegecard_life_end_time"), -1);
    EXPECT_EQ(tree.get<std::int64_t>("privilegecard_entertainment_end_time"), 400);
    EXPECT_EQ(tree.get<std::string>("privilegecard_new_vip"), "true");
    EXPECT_EQ(tree.get<std::int64_t>("privilegecard_listening_notes_vip_end_time"), 151);
}

class Membership : public UserFixture {};

// The emulator serves the fixture as the reply; the login's result reaches the host, the
// subscribers, the peer-to-peer engine and the telemetry agent.
TEST_F(Membership, ALoginReplyIsAnnouncedEverywhere) {
    const std::int64_t now = user::wall_seconds();
    set_fixture("membership/1001",
                membership_reply(now, {product("vip", now - 10, now + 1000, "svip"),
                                       product("privilegecard_work", now - 10, now + 500)},
                                 6));
    start_center();
    const auto events = Events::instance().wait(16, 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text.substr(0, events[0].text.find('\n')), R"({"membership_level":"2"})");
    EXPECT_EQ(events[1].text, "");
    auto center = g_object_user_center.get();
    EXPECT_EQ(center->get_membership_type(), 2);
    EXPECT_EQ(center->get_membership_level(), 6);
    EXPECT_TRUE(center->get_work_card_paid());
    ASSERT_TRUE(testkit::wait_until([&] { return observer->memberships == 1 && observer->privileges == 1; }));
    EXPECT_EQ(observer->last_level, 2);
    EXPECT_TRUE(observer->last_info.work_paid);
    EXPECT_EQ(observer->last_info.work_end_time, now + 500);
    EXPECT_EQ(weburl::get_weburlmanager()->get_vip_flag(), 2);
    ASSERT_TRUE(testkit::wait_until([&] {
        for (const auto& p : engine_params()) {
            if (p.first == 20 && p.second == "3") return true;
        }
        return false;
    })) << "parameter 20 holds type + 1";
    const auto lines = agent_lines("setopt\t10004");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(R"({"upload_vip_flag":"2"})"), std::string::npos) << lines.back();
}

TEST_F(Membership, AnUnchangedReplyIsQuietUnlessForced) {
    const std::int64_t now = user::wall_seconds();
    set_fixture("membership/1001", membership_reply(now, {product("vip", now - 10, now + 1000)}, 3));
    start_center();
    ASSERT_EQ(Events::instance().wait(16, 1).size(), 1u);
    ASSERT_TRUE(wait_idle());
    auto center = g_object_user_center.get();
    const std::size_t before = calls("rest/2.0/membership/user");
    EXPECT_EQ(center->refresh_by_type(1), 0);
    ASSERT_TRUE(wait_calls("rest/2.0/membership/user", before + 1));
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(Events::instance().of(16).size(), 1u) << "same type, level and cards: nothing announced";
    EXPECT_EQ(center->force_refresh_by_type(1), 0);
    ASSERT_EQ(Events::instance().wait(16, 2).size(), 2u);
    ASSERT_TRUE(testkit::wait_until([&] { return observer->memberships == 2; }));
    EXPECT_EQ(observer->privileges, 0) << "no card changed";
}

TEST_F(Membership, OneQueryOfAKindInFlight) {
    service.faults().add(emulator::FaultRule::from_json({{"endpoint", "rest/2.0/membership/user"}, {"delay_ms", 400}}));
    start_center();
    auto center = g_object_user_center.get();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(center->refresh_by_type(1), 0);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(calls("rest/2.0/membership/user"), 1u);
    EXPECT_EQ(center->refresh_by_type(1), 0);
    EXPECT_TRUE(wait_calls("rest/2.0/membership/user", 2));
}

TEST_F(Membership, AFailedReplyChangesNothing) {
    service.faults().add(emulator::FaultRule::from_json({{"endpoint", "rest/2.0/membership/user"}, {"status", 500}}));
    start_center();
    ASSERT_TRUE(wait_calls("rest/2.0/membership/user", 1));
    ASSERT_TRUE(wait_idle());
    auto center = g_object_user_center.get();
    EXPECT_EQ(center->get_membership_type(), weburl::get_weburlmanager()->get_vip_flag());
    EXPECT_TRUE(Events::instance().of(16).empty());
    EXPECT_EQ(calls("rest/2.0/membership/user"), 1u) << "HTTP 500 is not retried";
}

}  // namespace
}  // namespace user_test
