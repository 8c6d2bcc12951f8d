// Parameters and the space switch against the peer-assisted download engine's stand-in, which
// records what reaches it.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "base/platform/platform_library.h"
#include "base/qlm/library_manager.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/sdk/kernel/lirrap2p_util_manager.h"
#include "quayforge/utility/peer_managers.h"
#include "standins/kernel/kernel_engine.h"
#include "tests/quayforge_exports/exports_fixture.h"
#include "tools/testkit/wait_until.h"

namespace {

using exports_test::take;

// The product switches answer from a user's settings; they are not part of this build, so
// this stands in for the stored mode and records the switches asked for.
class SwitchesDouble : public utility::peers::ProductSwitchPeer {
public:
    BrowserCode get_p2p_mode(std::int32_t* mode) override {
        *mode = stored;
        return 0;
    }
    BrowserCode set_common_switch(std::int32_t type, bool on) override {
        calls.emplace_back(type, on);
        return 0;
    }
    std::int32_t stored = 2;
    std::vector<std::pair<std::int32_t, bool>> calls;
};

class P2pExports : public exports_test::KernelStores {
protected:
    void SetUp() override {
        KernelStores::SetUp();
        record_ = sandbox_.file("engine.txt");
        ::setenv(KERNEL_STANDIN_RECORD_ENV, record_.c_str(), 1);
        auto libraries = utility::get_library_manager();
        (void)libraries->unregister_library(base::platform::kLibraryKernel);
        ASSERT_EQ(libraries->register_library(base::platform::kLibraryKernel,
                                              std::string(std::getenv("CUMBREL_BUILD_DIR")) + "/lib/libkernel.so"),
                  0);
        ASSERT_EQ(g_object_lirra_p2p_manager.initialize(), 0);
    }
    void TearDown() override {
        g_object_lirra_p2p_manager.uninitialize();
        utility::peers::set_productswitch_manager(nullptr);
        KernelStores::TearDown();
        ::unsetenv(KERNEL_STANDIN_RECORD_ENV);
    }
    bool recorded(const std::string& line) {
        return testkit::wait_until(
            [&] { return testkit::read_file(record_).find(line) != std::string::npos; }, std::chrono::seconds(5));
    }
    std::string record_;
};

TEST_F(P2pExports, ParameterExportsReachTheEngine) {
    EXPECT_EQ(quayforge_set_param_by_id(25, "cfg-value"), 0);
    EXPECT_TRUE(recorded("38 9:cfg-value"));
    // Parameter 12 of the engine, as the engine holds it.
    int32_t length = 0;
    EXPECT_EQ(take(quayforge_get_param_by_id(25, &length)), "");
    EXPECT_EQ(quayforge_set_param_by_id(25, ""), 0);
    EXPECT_TRUE(recorded("38 0:"));
}

TEST_F(P2pExports, SpaceSwitchTellsTheEngineTheNewSpace) {
    EXPECT_EQ(quayforge_switch_enterprise_space("777"), 5);
    EXPECT_TRUE(recorded("39 3:777"));
    EXPECT_EQ(quayforge_switch_enterprise_space("0"), 5);
    EXPECT_TRUE(recorded("39 1:0"));
}

TEST_F(P2pExports, ModeGoesThroughTheProductSwitches) {
    int32_t length = 0;
    EXPECT_EQ(quayforge_get_param_by_id(12, &length), nullptr) << "no product switches";
    EXPECT_EQ(quayforge_set_param_by_id(12, "1"), 5);
    auto switches = boost::make_shared<SwitchesDouble>();
    utility::peers::set_productswitch_manager(switches);
    EXPECT_EQ(take(quayforge_get_param_by_id(12, &length)), "2");
    EXPECT_EQ(length, 1);
    EXPECT_EQ(quayforge_set_param_by_id(12, "2"), 0);
    EXPECT_EQ(quayforge_set_param_by_id(12, "x"), 7);
    EXPECT_EQ(quayforge_set_param_by_id(12, ""), 7);
    EXPECT_EQ(switches->calls.size(), 2u) << "mode 2: one switch on, the other off";
}

}  // namespace
