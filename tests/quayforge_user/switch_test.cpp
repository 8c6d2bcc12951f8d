#include <string>
#include <vector>

#include "base/util/setting_accessors.h"
#include "quayforge/productswitch/product_switch_manager.h"
#include "quayforge/utility/utility.h"
#include "tests/quayforge_user/user_fixture.h"
#include "tools/testkit/wait_until.h"

namespace user_test {
namespace {

class Switches : public UserFixture {
protected:
    void SetUp() override {
        UserFixture::SetUp();
        ASSERT_EQ(g_object_product_switch_manager.initialize(), 0);
    }
    void TearDown() override {
        stop_and_release(g_object_product_switch_manager);
        UserFixture::TearDown();
    }
    std::int32_t stored_mode() {
        std::int32_t mode = -1;
        (void)g_object_product_switch_manager.get()->get_p2p_mode(&mode);
        return mode;
    }
    bool idle() {
        return testkit::wait_until([] { return g_object_product_switch_manager.get()->size() == 0; });
    }
};

// A first login hands a locally stored mode to the service once; later logins read it.
TEST_F(Switches, TheFirstLoginReportsTheStoredModeLaterOnesReadIt) {
    personal().set_string("GeneralSetting", "p2p_mode", "1");
    auto manager = g_object_product_switch_manager.get();
    EXPECT_EQ(manager->init_internal_state(), 0);
    EXPECT_EQ(manager->init_internal_state(), 0) << "the same login again: nothing sent";
    auto set = Events::instance().wait(20, 1);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].text, R"({"type":"3","open":"true","error":"0"})");
    EXPECT_EQ(calls("api/account/getdeviceswitch"), 0u);
    EXPECT_EQ(stored_mode(), 1);
    ASSERT_TRUE(idle());

    EXPECT_EQ(manager->clear_internal_state(), 0);
    EXPECT_EQ(manager->p2p_mode_member(), 0);
    EXPECT_EQ(manager->init_internal_state(), 0);
    auto got = Events::instance().wait(21, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, R"({"128":"1","64":"1","type":"2"})");
    EXPECT_EQ(stored_mode(), 1);
    ASSERT_TRUE(idle());
    flush_events();
    EXPECT_EQ(calls("api/account/setdeviceswitch"), 1u);
    EXPECT_EQ(calls("api/account/getdeviceswitch"), 1u);
}

struct ModeCase {
    const char* mode;
    int sets;
    std::int32_t stored;
    const char* list;
};

// Round trips through the service: the mode setter's writes, then the reading back.
TEST_F(Switches, EachModeRoundTripsThroughTheService) {
    personal().set_string("GeneralSetting", "report_p2p_mode", "0");
    const std::vector<ModeCase> cases = {
        {"2", 2, 2, R"({"128":"0","64":"1","type":"2"})"},
        {"1", 1, 1, R"({"128":"1","64":"1","type":"2"})"},
        {"0", 1, 0, R"({"128":"0","64":"0","type":"2"})"},
    };
    auto manager = g_object_product_switch_manager.get();
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::size_t sets = Events::instance().of(20).size();
        const std::size_t gets = Events::instance().of(21).size();
        EXPECT_EQ(utility::set_p2p_mode(c.mode), 0);
        ASSERT_EQ(Events::instance().wait(20, sets + c.sets).size(), sets + c.sets);
        ASSERT_TRUE(idle());
        EXPECT_EQ(stored_mode(), c.stored);
        EXPECT_EQ(manager->get_common_switch(2), 0);
        const auto got = Events::instance().wait(21, gets + 1);
        ASSERT_EQ(got.size(), gets + 1);
        EXPECT_EQ(got.back().text, c.list);
        ASSERT_TRUE(idle());
        EXPECT_EQ(stored_mode(), c.stored);
    }
    EXPECT_EQ(utility::set_p2p_mode("7"), 7);
    EXPECT_EQ(utility::set_p2p_mode("x"), 7);
    EXPECT_EQ(manager->get_p2p_mode(nullptr), 7);
}

TEST_F(Switches, AFailedReadStoresNothingAndStillTellsTheHost) {
    personal().set_string("GeneralSetting", "report_p2p_mode", "0");
    personal().set_string("GeneralSetting", "p2p_mode", "2");
    service.faults().add(emulator::FaultRule::from_json({{"endpoint", "api/account/getdeviceswitch"}, {"status", 500}}));
    EXPECT_EQ(g_object_product_switch_manager.get()->init_internal_state(), 0);
    const auto got = Events::instance().wait(21, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, R"({"type":"2"})");
    EXPECT_EQ(stored_mode(), 2);
}

}  // namespace
}  // namespace user_test
