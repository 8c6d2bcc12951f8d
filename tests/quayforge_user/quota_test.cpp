#include <string>
#include <vector>

#include "quayforge/user/account_json.h"
#include "quayforge/user/user_center.h"
#include "quayforge/weburl/web_url_manager.h"
#include "tests/quayforge_user/user_fixture.h"
#include "tools/testkit/wait_until.h"

namespace user_test {
namespace {

using nlohmann::json;

constexpr std::int64_t kGiB = 1073741824LL;

class Quota : public UserFixture {
protected:
    // Serves the reply, refreshes the membership and waits until it is applied.
    void apply_membership(const json& reply) {
        set_fixture("membership/1001", reply);
        const std::size_t before = calls("rest/2.0/membership/user");
        ASSERT_EQ(g_object_user_center.get()->force_refresh_by_type(1), 0);
        ASSERT_TRUE(wait_calls("rest/2.0/membership/user", before + 1));
        ASSERT_TRUE(wait_idle());
    }
};

TEST_F(Quota, FiguresReachTheHostOnceAndTheTransferManagerWhileUploadsWait) {
    transfers->waiting_uploads = 2;
    start_center();
    const auto first = Events::instance().wait(84, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].text, R"({"total_space":"2199023255552","used_space":"0","sbox_total_space":"0",)"
                             R"("sbox_used_space":"0"})");
    ASSERT_TRUE(wait_idle());
    {
        std::lock_guard<std::mutex> lock(transfers->mutex);
        ASSERT_EQ(transfers->quotas.size(), 1u) << "a new account's quota is handed over too";
        EXPECT_EQ(transfers->quotas[0], std::make_pair(std::int64_t(2199023255552), std::int64_t(0)));
    }
    std::int64_t total = 0, used = -1, sbox_total = -1, sbox_used = -1;
    EXPECT_EQ(g_object_user_center.get()->get_space_info(&total, &used, &sbox_total, &sbox_used), 0);
    EXPECT_EQ(total, 2199023255552);

    // The same figures again: nothing new. A changed safe-box figure alone: a new event.
    EXPECT_EQ(g_object_user_center.get()->refresh_by_type(2), 0);
    ASSERT_TRUE(wait_calls("api/quota", 2));
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(Events::instance().of(84).size(), 1u);
    service.users().update_from_json({{"uk", "1001"}, {"sbox_used", 5}, {"sbox_total", 100}});
    EXPECT_EQ(g_object_user_center.get()->refresh_by_type(2), 0);
    const auto second = Events::instance().wait(84, 2);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(second[1].text.find(R"("sbox_used_space":"5")"), std::string::npos);
}

TEST_F(Quota, AMalformedReplyChangesNoFigure) {
    service.faults().add(emulator::FaultRule::from_json({{"endpoint", "api/quota"}, {"action", "malformed"}}));
    service.faults().add(emulator::FaultRule::from_json({{"endpoint", "api/quota"}, {"delay_ms", 300}, {"times", 1}}));
    start_center();
    std::int64_t total = 77;
    EXPECT_EQ(g_object_user_center.get()->get_space_info(&total, nullptr, nullptr, nullptr), 1)
        << "no figure known yet";
    EXPECT_EQ(total, 77);
    ASSERT_TRUE(wait_calls("api/quota", 1));
    ASSERT_TRUE(wait_idle(20));
    EXPECT_TRUE(Events::instance().of(84).empty());
    EXPECT_EQ(g_object_user_center.get()->get_space_info(&total, nullptr, nullptr, nullptr), 1);
}

struct LimitCase {
    const char* rule;
    int type;
    int level;
    const char* card;  // "", "privilegecard_work" or "vipv2"
    std::vector<std::pair<const char*, const char*>> settings;
    std::int64_t max_size;
    int max_count;
    int max_channels;
};

// Upload limits by membership, level, cards and settings in the personal space.
TEST_F(Quota, UploadLimitsFollowTheAccount) {
    // No batch-upload experiment: the 500-file limit holds for plain accounts.
    ASSERT_NE(admin("__admin/abconfig", {{"data", json::object()}}).find("true"), std::string::npos);
    start_center();
    ASSERT_TRUE(wait_idle());
    const std::vector<LimitCase> cases = {
        {"SVIP level 6 adds 500 GiB", 2, 6, "", {}, 504 * kGiB, 0, 20},
        {"SVIP level 11 adds nothing", 2, 11, "", {}, 4 * kGiB, 0, 20},
        {"SVIP setting replaces the base", 2, 3, "", {{"upload_file_svip_size", "10737418240"}}, 210 * kGiB, 0, 20},
        {"VIP level 4 is the base", 1, 4, "", {}, 4 * kGiB, 500, 20},
        {"VIP level 5 adds 5 GiB", 1, 5, "", {}, 9 * kGiB, 500, 20},
        {"VIP level 7 with its setting", 1, 7, "", {{"upload_file_vip_size", "6442450944"}}, 16 * kGiB, 500, 20},
        {"VIP reads the member channel keys", 1, 1, "", {{"upload_datablock_member_channel_count_max", "8"}},
         4 * kGiB, 500, 8},
        {"a VIP with a work card reads the plain channel keys", 1, 1, "privilegecard_work",
         {{"upload_datablock_member_channel_count_max", "8"}, {"upload_datablock_channel_count_max", "12"}}, 4 * kGiB,
         0, 12},
        {"no membership with a work card", 0, 0, "privilegecard_work", {}, 10 * kGiB, 0, 20},
        {"no membership with the new VIP", 0, 0, "vipv2", {{"upload_file_new_vip_size", "3221225472"}}, 3 * kGiB, 0,
         20},
        {"no membership at all", 0, 0, "", {{"upload_file_nonmember_size", "2147483648"}}, 2 * kGiB, 500, 20},
    };
    const std::int64_t now = user::wall_seconds();
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.rule);
        for (const char* key : {"upload_file_svip_size", "upload_file_vip_size", "upload_file_new_vip_size",
                                "upload_file_nonmember_size", "upload_datablock_member_channel_count_max",
                                "upload_datablock_channel_count_max"}) {
            app().erase("system_limit", key);
        }
        for (const auto& s : c.settings) app().put("system_limit", s.first, s.second);
        json products = json::array();
        if (c.type == 0) products.push_back(product("vip", now - 10, now + 100, "vip", "vip0"));
        if (c.type > 0) products.push_back(product("vip", now - 10, now + 100, c.type == 2 ? "svip" : "vip"));
        if (*c.card) products.push_back(product(c.card, now - 10, now + 100));
        apply_membership(membership_reply(now, products, c.level));
        auto center = g_object_user_center.get();
        ASSERT_EQ(center->get_membership_type(), c.type);
        std::int64_t size = 0;
        EXPECT_EQ(center->get_upload_file_max_size(&size), 0);
        EXPECT_EQ(size, c.max_size);
        EXPECT_EQ(center->get_upload_file_max_count(), c.max_count);
        EXPECT_EQ(center->get_upload_max_channel_count(), c.max_channels);
        EXPECT_EQ(center->get_upload_min_channel_count(), 1);
    }
}

}  // namespace
}  // namespace user_test

namespace user_test {
namespace {

// In an enterprise space the limits come from the space, not from the account.
TEST_F(Quota, EnterpriseSpaceLimitsIgnoreTheAccount) {
    app().put("system_limit", "enterprise_upload_file_default_size", "1073741824");
    start_center("2001");
    ASSERT_TRUE(wait_idle());
    auto center = g_object_user_center.get();
    std::int64_t size = 0;
    EXPECT_EQ(center->get_upload_file_max_size(&size), 0);
    EXPECT_EQ(size, kGiB);
    EXPECT_EQ(center->get_upload_file_max_count(), 0);
    EXPECT_EQ(center->get_upload_file_max_size(nullptr), 7);
}

}  // namespace
}  // namespace user_test
