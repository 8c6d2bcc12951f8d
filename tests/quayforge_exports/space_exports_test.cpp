#include <cstdlib>
#include <string>

#include "base/platform/platform_library.h"
#include "base/qlm/library_manager.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/productswitch/product_switch_manager.h"
#include "quayforge/user/user_center.h"
#include "quayforge/weburl/web_url_manager.h"
#include "standins/kallunagent/kallun_agent.h"
#include "tests/quayforge_exports/exports_fixture.h"
#include "tools/testkit/sandbox.h"

namespace {

TEST(SpaceExportsBeforeStart, RefusedWithoutChange) {
    EXPECT_EQ(quayforge_switch_enterprise_space(nullptr), 7);
    EXPECT_EQ(quayforge_switch_enterprise_space("123"), 5) << "no URL table";
}

class SpaceExports : public exports_test::KernelStores {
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
    std::string agent_log_;
};

TEST_F(SpaceExports, SwitchMovesTheUrlTableAndTelemetryAndAnswersTheFirstFailure) {
    auto table = weburl::get_weburlmanager();
    table->set_cid("0");
    // The enterprise file list, the first step with a result, does not run in this build:
    // its 5 is the answer even though every later step went through.
    EXPECT_EQ(quayforge_switch_enterprise_space("12345"), 5);
    EXPECT_EQ(table->get_cid(), "12345");
    EXPECT_NE(testkit::read_file(agent_log_).find("setopt\t10004\t{\"cid\":\"12345\"}"), std::string::npos);

    // Back to the personal space in the enterprise build: the inter-process call answers 0,
    // which no longer hides the earlier failure.
    ASSERT_FALSE(utility::get_library_manager()->get_is_personal());
    EXPECT_EQ(quayforge_switch_enterprise_space("0"), 5);
    EXPECT_EQ(table->get_cid(), "0");
    // The same space again runs every step again.
    EXPECT_EQ(quayforge_switch_enterprise_space("0"), 5);
    EXPECT_EQ(table->get_cid(), "0");
    const std::string log = testkit::read_file(agent_log_);
    EXPECT_NE(log.find("setopt\t10004\t{\"cid\":\"0\"}"), std::string::npos);
}

TEST_F(SpaceExports, AnEmptyIdChangesNothing) {
    auto table = weburl::get_weburlmanager();
    table->set_cid("55");
    EXPECT_EQ(quayforge_switch_enterprise_space(""), 7);
    EXPECT_EQ(table->get_cid(), "55");
    EXPECT_EQ(testkit::read_file(agent_log_).find("setopt"), std::string::npos);
}

TEST_F(SpaceExports, EnterpriseInformationIsNeverLoggedWhole) {
    const std::string info = R"({"cid":"77","name":"Secret Works","members":["ann@corp"]})";
    EXPECT_EQ(quayforge_set_enterprise_info(info.c_str()), 2);
    const std::string log = testkit::read_file(agent_log_);
    EXPECT_NE(log.find("quayforge_set_enterprise_info length[" + std::to_string(info.size()) + "]"),
              std::string::npos);
    EXPECT_EQ(log.find("Secret Works"), std::string::npos);
    EXPECT_EQ(log.find("ann@corp"), std::string::npos);
}

TEST_F(SpaceExports, SmallExportsCheckTheirArguments) {
    EXPECT_EQ(quayforge_set_enterprise_info(nullptr), 7);
    EXPECT_EQ(quayforge_set_enterprise_info(""), 7);
    EXPECT_EQ(quayforge_set_enterprise_info("{\"cid\":\"1\"}"), 2) << "no user centre";
    EXPECT_EQ(quayforge_ent_restart_error_backup(nullptr), 7);
    EXPECT_EQ(quayforge_ent_restart_error_backup("/backup"), 5);
    EXPECT_EQ(quayforge_set_desktop_alias(1), 2);
    EXPECT_EQ(quayforge_set_desktop_alias(0), 2);
}

// With the account's managers running the exports answer through them instead of the
// missing-manager codes.
TEST_F(SpaceExports, AccountExportsReachTheUserCentre) {
    ASSERT_EQ(g_object_user_center.initialize(), 0);
    ASSERT_EQ(g_object_product_switch_manager.initialize(), 0);
    EXPECT_EQ(quayforge_set_enterprise_info(R"({"role":2})"), 0);
    EXPECT_EQ(g_object_user_center.get()->get_user_role(), 2);
    EXPECT_EQ(quayforge_set_enterprise_info("not json"), 0) << "logged, the role kept";
    EXPECT_EQ(g_object_user_center.get()->get_user_role(), 2);
    EXPECT_EQ(quayforge_refresh_by_type(0), 5);
    EXPECT_EQ(quayforge_refresh_by_type(8), 5) << "download URLs belong to the transfer manager";
    EXPECT_EQ(quayforge_refresh_by_type(16), 0) << "a mask that names no query starts nothing";
    EXPECT_EQ(quayforge_refresh_cache(0, "0"), 0);
    int32_t length = -1;
    EXPECT_EQ(exports_test::take(quayforge_get_param_by_id(23, &length)), "4294967296");
    EXPECT_EQ(exports_test::take(quayforge_get_param_by_id(12, &length)), "0");
    g_object_product_switch_manager.uninitialize();
    g_object_user_center.uninitialize();
    EXPECT_EQ(quayforge_refresh_by_type(1), 1) << "no user centre";
    EXPECT_EQ(quayforge_get_param_by_id(23, &length), nullptr);
}

}  // namespace
