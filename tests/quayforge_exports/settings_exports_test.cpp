#include <string>

#include "base/platform/user_folders.h"
#include "base/util/setting_accessors.h"
#include "quayforge/core/old_client_login.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/weburl/web_url_manager.h"
#include "tests/quayforge_exports/exports_fixture.h"

namespace {

using exports_test::take;

class SettingsExports : public exports_test::KernelStores {
protected:
    std::string get(int personal, const char* section, const char* option) {
        int32_t length = -1;
        std::string out = take(quayforge_get_setting(personal, section, option, &length));
        if (!out.empty()) {
            EXPECT_EQ(length, static_cast<int32_t>(out.size()));
        }
        return out;
    }
};

TEST_F(SettingsExports, ApplicationSettingsRoundTripOnlyInTheLocalSection) {
    EXPECT_EQ(quayforge_set_setting(0, "local_info", "screenshot_image_save_path", "/tmp/shots"), 0);
    EXPECT_EQ(get(0, "local_info", "screenshot_image_save_path"), "/tmp/shots");
    // Sections the service owns are refused and keep their value.
    const std::string before = get(0, "application", "pass_appid");
    EXPECT_EQ(quayforge_set_setting(0, "application", "pass_appid", "1"), 7);
    EXPECT_EQ(get(0, "application", "pass_appid"), before);
    EXPECT_EQ(quayforge_get_setting(0, "local_info", "never_written", nullptr), nullptr);
    int32_t length = 5;
    EXPECT_EQ(quayforge_get_setting(0, "local_info", "never_written", &length), nullptr);
}

TEST_F(SettingsExports, PersonalSettingsNeedASignedInUser) {
    EXPECT_EQ(quayforge_set_setting(1, "GeneralSetting", "p2p_mode", "1"), 5);
    EXPECT_EQ(get(1, "GeneralSetting", "p2p_mode"), "");
    // The sign key still reaches the URL table while nobody is signed in.
    EXPECT_EQ(quayforge_set_setting(1, "local_info", "report_user_key", "sk-1"), 5);
    EXPECT_EQ(weburl::get_weburlmanager()->get_sk(), "sk-1");

    sign_in();
    EXPECT_EQ(quayforge_set_setting(1, "GeneralSetting", "p2p_mode", "2"), 0);
    EXPECT_EQ(get(1, "GeneralSetting", "p2p_mode"), "2");
    EXPECT_EQ(get(0, "GeneralSetting", "p2p_mode"), "") << "personal values stay out of the application store";
}

void old_client_tokens(std::string& tmuss, std::string& stoken) {
    tmuss = "OLD-TMUSS";
    stoken = "OLD-STOKEN";
}

TEST_F(SettingsExports, PreviousClientLoginIsAdoptedEncipheredOnce) {
    // The platform has no previous client: nothing is made up.
    EXPECT_EQ(get(0, "local_info", "userInfo"), "");

    quayforge::set_old_client_login_source(&old_client_tokens);
    const std::string first = get(0, "local_info", "userInfo");
    quayforge::set_old_client_login_source(nullptr);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.find("OLD-TMUSS"), std::string::npos) << "stored enciphered";
    int32_t length = 0;
    EXPECT_EQ(take(quayforge_decrypt(first.c_str(), &length)),
              R"({"TMUSS":"OLD-TMUSS", "STOKEN":"OLD-STOKEN", "membered":true})");
    EXPECT_EQ(get(0, "local_info", "userInfo"), first) << "the second read comes from the store";
}

TEST_F(SettingsExports, LookupsAnswerFromTheirSources) {
    bool invalid = false;
    // A folder beside the users' home folders cannot be synced.
    EXPECT_EQ(quayforge_is_invalid_system_sync_path("/home/someone", &invalid), 0);
    EXPECT_EQ(invalid, base::platform::is_invalid_system_sync_path("/home/someone"));
    invalid = true;
    EXPECT_EQ(quayforge_is_invalid_system_sync_path((sandbox_.path() + "/sync").c_str(), &invalid), 0);
    EXPECT_FALSE(invalid);

    int32_t length = 0;
    EXPECT_EQ(take(quayforge_get_login_auth_param("", "ticket", &length)), "");
    const std::string query = take(quayforge_get_login_auth_param("tm", "pt", &length));
    if (!query.empty()) {
        EXPECT_NE(query.find("tmuss=tm&ptoken=pt"), std::string::npos);
        EXPECT_NE(query.find("&sig="), std::string::npos);
        EXPECT_EQ(query.find("sign_key"), std::string::npos);
    }
    // Neither the web page bridge nor the experiment configuration runs here.
    EXPECT_EQ(quayforge_get_auth_url("https://example.invalid/", [](const char*) {}), 5);
    EXPECT_EQ(quayforge_get_plessan_value_by_key("exp", &length), nullptr);
}

}  // namespace
