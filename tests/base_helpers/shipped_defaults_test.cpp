#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/setting/app_setting_manager.h"
#include "base/util/cookie_domain.h"
#include "base/util/setting_accessors.h"
#include "base/util/unique_cfg.h"
#include "tests/base_setting/setting_fixture.h"

namespace {

// The keys the helpers no longer carry in code come from the shipped application defaults.
class ShippedDefaults : public setting_test::LoopFixture {
protected:
    void TearDown() override {
        g_object_app_setting_manager.uninitialize();
        LoopFixture::TearDown();
    }
};

TEST_F(ShippedDefaults, KeysAreReadableFromTheBuiltResources) {
    std::filesystem::create_directories(cache());
    ASSERT_EQ(g_object_app_setting_manager.initialize(), 0);
    auto app = utility::get_app_setting_manager();
    ASSERT_TRUE(app);
    app->set_resource_folder(setting_test::built_resources());
    ASSERT_EQ(app->load_data(cache() + "/", false), 0);

    EXPECT_EQ(23u, base::util::get_mas_sign_key().size());
    std::string rc4_key;
    EXPECT_EQ(0, base::util::get_app_setting_value_by_key("application", "unique_cfg_rc4_key", rc4_key));
    EXPECT_EQ(16u, rc4_key.size());
    std::string block;
    ASSERT_EQ(0, base::util::rsa_encode_cfg("probe", block));
    EXPECT_EQ(344u, block.size()) << "a 2048-bit key";
}

}  // namespace
