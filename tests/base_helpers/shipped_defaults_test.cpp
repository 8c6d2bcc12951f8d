#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/setting/app_setting_manager.h"
#include "base/util/cookie_domain.h"
#include "base/util/role_hosts.h"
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
    std::string qlm_token;
    EXPECT_EQ(0, base::util::get_app_setting_value_by_key("application", "qlm_token", qlm_token));
    EXPECT_EQ("e3b1d7a04c5f2e68", qlm_token);
    std::string block;
    ASSERT_EQ(0, base::util::rsa_encode_cfg("probe", block));
    EXPECT_EQ(344u, block.size()) << "a 2048-bit key";

    // The keys the service shares keep the forms it expects.
    const struct {
        const char* key;
        const char* form;
    } keys[] = {
        {"imchat_search_sign_key", "[0-9A-F]{32}"},
        {"share_download_sign_key", "[A-Za-z0-9]{32}"},
        {"start_info_key", "\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}"},
        {"http_dns_account_id", "[0-9]+"},
        {"http_dns_account_secret", "[A-Za-z0-9]{20}"},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        std::string value;
        EXPECT_EQ(0, base::util::get_app_setting_value_by_key("application", k.key, value));
        EXPECT_TRUE(std::regex_match(value, std::regex(k.form))) << value;
    }
    // The login signing key is the previous client's login key.
    std::string pass_key;
    EXPECT_EQ(0, base::util::get_app_setting_value_by_key("application", "pass_key", pass_key));
    EXPECT_EQ(CUMBREL_OLD_LOGIN_KEY, pass_key);
}

// The shipped service roots are the role hosts the rest of the code and the emulator use.
TEST_F(ShippedDefaults, ServiceRootsAreTheRoleHosts) {
    namespace hosts = base::util::role_hosts;
    std::filesystem::create_directories(cache());
    ASSERT_EQ(g_object_app_setting_manager.initialize(), 0);
    auto app = utility::get_app_setting_manager();
    ASSERT_TRUE(app);
    app->set_resource_folder(setting_test::built_resources());
    ASSERT_EQ(app->load_data(cache() + "/", false), 0);

    const struct {
        const char* section;
        const char* key;
        std::string expected;
    } roots[] = {
        {"url", "cumbrel_http_root_path", std::string("http://") + hosts::kWeb + "/"},
        {"url", "cumbrel_https_root_path", std::string("https://") + hosts::kWeb + "/"},
        {"url", "pass_http_root_path", std::string("http://") + hosts::kAccount + "/"},
        {"url", "pass_https_root_path", std::string("https://") + hosts::kAccount + "/"},
        {"url", "zdx_root_path_http", std::string("http://") + hosts::kData + "/"},
        {"url", "zdx_root_path_https", std::string("https://") + hosts::kData + "/"},
        {"url", "game_zof_root_path_http", std::string("http://") + hosts::kGames + "/"},
        {"url", "game_zof_root_path_https", std::string("https://") + hosts::kGames + "/"},
        {"url", "zdx_upload_server", std::string("https://") + hosts::kUpload},
        {"application", "http_dns_host", hosts::kDns},
    };
    for (const auto& r : roots) {
        SCOPED_TRACE(r.key);
        std::string value;
        EXPECT_EQ(0, base::util::get_app_setting_value_by_key(r.section, r.key, value, true));
        EXPECT_EQ(r.expected, value);
    }
}

}  // namespace
