#include <string>
#include <vector>

#include "base/notify_center.h"
#include "base/util/setting_accessors.h"
#include "quayforge/enterprise/enterprise_manager.h"
#include "quayforge/user/user_center.h"
#include "quayforge/weburl/web_url_manager.h"
#include "tests/quayforge_user/user_fixture.h"
#include "tools/testkit/wait_until.h"

namespace user_test {
namespace {

using nlohmann::json;

class Enterprise : public UserFixture {};

// Space 2001: its type, its packages, the backup stop and event 74.
TEST_F(Enterprise, ASpaceGivesTypeAndPrivileges) {
    set_fixture("combo_type/2001", 3);
    set_fixture("packages/2001", json::array({{{"package_type", 14}, {"value", 20}},
                                              {{"package_type", 18}, {"value", 1}, {"status", 0}},
                                              {{"package_type", 56}}}));
    start_center("2001");
    ASSERT_TRUE(wait_idle());
    auto center = g_object_user_center.get();
    EXPECT_EQ(center->get_entertprise_type(), 3);
    ASSERT_TRUE(testkit::wait_until([&] { return observer->types == 1; }));
    EXPECT_EQ(observer->last_type, 3);
    std::int64_t size = 0;
    EXPECT_EQ(center->get_upload_file_max_size(&size), 0);
    EXPECT_EQ(size, 21474836480);
    EXPECT_FALSE(center->is_video_resolusion_limited());
    EXPECT_TRUE(center->get_enterprise_parallel_download_privilege());
    EXPECT_EQ(center->get_enterprise_backup_privilege(), -1);
    EXPECT_EQ(backup->stops, 1) << "no backup package: the space's backup is turned off";
    const auto events = Events::instance().wait(74, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text.substr(0, 15), R"({"error":"0","d)");
    EXPECT_NE(events[0].text.find(R"("package_type":"56")"), std::string::npos) << events[0].text;
    const auto asked = records("mid_enterprise_v2/ticket/api/list");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].body, "tkappid=10000&package_type_list=[14,18,47,56]");
    EXPECT_FALSE(center->is_user_space());
}

struct PackageCase {
    const char* rule;
    json packages;
    int backup;
    bool limited;
    int stops;
    bool event;
};

TEST_F(Enterprise, PackagesSetThePrivileges) {
    const std::vector<PackageCase> cases = {
        {"backup granted", json::array({{{"package_type", 47}}}), 1, true, 0, true},
        {"status 3000 limits the video whatever the value",
         json::array({{{"package_type", 47}}, {{"package_type", 18}, {"value", 5}, {"status", 3000}}}), 1, true, 0,
         true},
        {"value 0 limits the video", json::array({{{"package_type", 47}}, {{"package_type", 18}, {"value", 0}, {"status", 0}}}),
         1, true, 0, true},
        {"a package without its type ends the walk: what came before stays",
         json::array({{{"package_type", 47}}, {{"value", 3}}, {{"package_type", 56}}}), 1, true, 0, false},
        {"a type that is no integer also ends the walk", json::array({{{"package_type", "x"}}}), -1, true, 0, false},
    };
    start_center("2001");
    ASSERT_TRUE(wait_idle());
    // The login's own privilege query raised its event before the table emptied; let it arrive first.
    flush_events();
    auto center = g_object_user_center.get();
    for (const PackageCase& c : cases) {
        SCOPED_TRACE(c.rule);
        set_fixture("packages/2001", c.packages);
        const int stops = backup->stops;
        const std::size_t events = Events::instance().of(74).size();
        const std::size_t asked = calls("mid_enterprise_v2/ticket/api/list");
        EXPECT_EQ(center->query_enterprise_privilege(), 0);
        ASSERT_TRUE(wait_calls("mid_enterprise_v2/ticket/api/list", asked + 1));
        ASSERT_TRUE(wait_idle());
        flush_events();
        EXPECT_EQ(center->get_enterprise_backup_privilege(), c.backup);
        EXPECT_EQ(center->is_video_resolusion_limited(), c.limited);
        EXPECT_EQ(backup->stops, stops + c.stops);
        EXPECT_EQ(Events::instance().of(74).size(), events + (c.event ? 1 : 0));
    }
}

TEST_F(Enterprise, ThePersonalSpaceAsksNothing) {
    start_center();
    ASSERT_TRUE(wait_idle());
    auto center = g_object_user_center.get();
    EXPECT_TRUE(center->is_user_space());
    EXPECT_FALSE(center->get_enterprise_parallel_download_privilege());
    EXPECT_EQ(center->query_enterprise_type("0"), 0);
    EXPECT_EQ(center->query_enterprise_type(""), 5);
    EXPECT_EQ(center->query_enterprise_privilege(), 0);
    EXPECT_EQ(calls("mid_enterprise_v2/ticket/api/getcomboinfo"), 0u);
    EXPECT_EQ(calls("mid_enterprise_v2/ticket/api/list"), 0u);
    EXPECT_EQ(center->get_entertprise_type(), -1);
}

TEST_F(Enterprise, ASpaceSwitchLeavesNoQueryOfTheOldSpacePending) {
    service.faults().add(
        emulator::FaultRule::from_json({{"endpoint", "mid_enterprise_v2/ticket/api/list"}, {"delay_ms", 300}}));
    start_center("2001");
    auto center = g_object_user_center.get();
    EXPECT_EQ(center->clear_internal_state(), 0);
    EXPECT_EQ(center->size(), 0u);
    EXPECT_EQ(center->init_internal_state("2001"), 0);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(Events::instance().wait(74, 1).size(), 1u) << "only the second query answered";
    flush_events();
    EXPECT_EQ(Events::instance().of(74).size(), 1u);
}

TEST_F(Enterprise, HostRolesAreKeptOrSquashed) {
    start_center();
    auto center = g_object_user_center.get();
    const std::vector<std::pair<std::string, int>> cases = {
        {R"({"role":2})", 2}, {R"({"role":7})", 3}, {R"({"role":-1})", 3}, {R"({"name":"x"})", 3},
        {R"({"role":"1"})", 1}, {"not json", 1}, {R"({"role":"admin"})", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(center->set_enterprise_info(c.first.c_str()), 0);
        EXPECT_EQ(center->get_user_role(), c.second);
    }
    EXPECT_EQ(center->set_enterprise_info(""), 7);
    EXPECT_EQ(center->set_enterprise_info(nullptr), 7);
}

class EnterpriseNotices : public UserFixture {
protected:
    void SetUp() override {
        UserFixture::SetUp();
        ASSERT_EQ(g_object_enterprise_manager.initialize(), 0);
    }
    void TearDown() override {
        stop_and_release(g_object_enterprise_manager);
        UserFixture::TearDown();
    }
};

TEST_F(EnterpriseNotices, SpaceNoticesReachTheHost) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"action":"enterprise_space","flag":"notice","data":{"cid":"2001"}})",
         R"({"msg_type":"1","msg_data":{"cid":"2001"}})"},
        {R"({"action":"enterprise_space","flag":"notice"})", R"({"msg_type":"1"})"},
        {R"({"action":"enterprise_spacE","flag":"notice"})", ""},
        {R"({"action":"enterprise_space","flag":"Notice"})", ""},
        {"{broken", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::size_t before = Events::instance().of(94).size();
        base::NotifyCenter::notify_action_arrived(c.first);
        if (!c.second.empty()) {
            ASSERT_EQ(Events::instance().wait(94, before + 1).size(), before + 1);
        }
        // The worker raises the notice from the notification's job, behind a mark posted with
        // it: the second mark comes after any notice.
        flush_events();
        flush_events();
        const auto raised = Events::instance().of(94);
        ASSERT_EQ(raised.size(), before + (c.second.empty() ? 0 : 1));
        if (!c.second.empty()) {
            EXPECT_EQ(raised.back().text, c.second);
        }
    }
}

TEST_F(EnterpriseNotices, AChangedConflictNumberResetsBothCaches) {
    auto manager = g_object_enterprise_manager.get();
    weburl::get_weburlmanager()->set_cid("2001");
    set_fixture("permit_conflicts/2001", 3);
    EXPECT_EQ(manager->switch_enterprise_space(nullptr), 7);
    EXPECT_EQ(manager->switch_enterprise_space("0"), 0);
    EXPECT_EQ(manager->switch_enterprise_space(""), 0);
    EXPECT_EQ(manager->switch_enterprise_space("2001"), 0);
    EXPECT_EQ(manager->switch_enterprise_space("2001"), 0) << "joins the query in flight";
    ASSERT_TRUE(testkit::wait_until([&] { return manager->size() == 0; }));
    EXPECT_EQ(calls("enterprise/acp/filepermit/conflictinfo"), 1u);
    auto stored = [](const char* key) {
        std::string value;
        (void)base::util::get_personal_setting_value_by_key("EnterpriseSetting", std::string(key) + "2001", value);
        return value;
    };
    EXPECT_EQ(stored("file_permit_"), "3");
    EXPECT_EQ(stored("reset_all_file_cache_"), "1");
    EXPECT_EQ(stored("reset_group_file_cache_"), "1");
    ASSERT_EQ(base::util::set_personal_setting_value_by_key("EnterpriseSetting", "reset_all_file_cache_2001", false), 0);
    EXPECT_EQ(manager->switch_enterprise_space("2001"), 0);
    ASSERT_TRUE(wait_calls("enterprise/acp/filepermit/conflictinfo", 2));
    ASSERT_TRUE(testkit::wait_until([&] { return manager->size() == 0; }));
    EXPECT_EQ(stored("reset_all_file_cache_"), "0") << "the same number resets nothing";
}

}  // namespace
}  // namespace user_test
