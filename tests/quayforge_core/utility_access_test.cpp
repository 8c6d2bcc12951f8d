#include "quayforge/core/utility_access.h"

#include <gtest/gtest.h>

#include "base/messageloop/message_loop_manager.h"
#include "base/setting/app_setting_manager.h"
#include "base/util/setting_accessors.h"
#include "tools/testkit/sandbox.h"

namespace {

TEST(UtilityAccess, DeviceLimitsFollowTheStoredFlagsPerScene) {
    EXPECT_FALSE(utility::get_web_url_manager()) << "no URL table before start-up";
    testkit::Sandbox sandbox;
    ASSERT_TRUE(base::messageloop::initialize());
    ASSERT_EQ(g_object_app_setting_manager.initialize(), 0);
    g_object_app_setting_manager.get()->set_resource_folder(sandbox.path());
    (void)g_object_app_setting_manager.get()->load_data(sandbox.path(), false);

    EXPECT_FALSE(utility::is_device_limit());
    ASSERT_EQ(base::util::set_app_setting_value_by_key("local_info", "last_login_device_limited", true), 0);
    ASSERT_EQ(base::util::set_app_setting_value_by_key("local_info", "last_video_scene_limited", true), 0);
    EXPECT_TRUE(utility::is_device_limit());

    struct SceneCase {
        int scene;
        bool limited;
    };
    const SceneCase cases[] = {{2, true}, {3, false}, {1, false}, {4, false}, {-2, false}};
    for (const SceneCase& c : cases) {
        SCOPED_TRACE(c.scene);
        EXPECT_EQ(utility::is_device_scene_limit(c.scene), c.limited);
    }
    ASSERT_EQ(base::util::set_app_setting_value_by_key("local_info", "last_download_scene_limited", true), 0);
    EXPECT_TRUE(utility::is_device_scene_limit(3));
    // No account is signed in: neither space.
    EXPECT_FALSE(utility::is_enterprise());
    EXPECT_FALSE(utility::is_userspace());
    g_object_app_setting_manager.uninitialize();
    base::messageloop::uninitialize();
}

}  // namespace

#include <functional>

#include "quayforge/core/kernel_utility.h"
#include "quayforge/sdk/kernel/halvard_manager.h"
#include "quayforge/sdk/kernel/lirrap2p_util_manager.h"
#include "tests/quayforge_weburl/weburl_fixture.h"

namespace {

struct AccessorCase {
    const char* name;
    std::function<bool()> present;
};

// Every accessor; the first eight have managers in this build.
const AccessorCase kAccessors[] = {
    {"http engine", [] { return !!utility::get_http_engine(); }},
    {"library manager", [] { return !!utility::get_library_manager(); }},
    {"app settings", [] { return !!utility::get_app_setting_manager(); }},
    {"debug settings", [] { return !!utility::get_debug_setting_manager(); }},
    {"personal settings", [] { return !!utility::get_personal_setting_manager(); }},
    {"url table", [] { return !!utility::get_web_url_manager(); }},
    {"p2p", [] { return !!utility::get_lirra_p2p_manager(); }},
    {"halvard", [] { return !!utility::get_halvard_manager(); }},
    {"user centre", [] { return !!utility::get_user_center(); }},
    {"product switches", [] { return !!utility::get_product_switch_manager(); }},
    {"network state", [] { return !!utility::get_network_state_manager(); }},
    {"personal sync", [] { return !!utility::get_merrow_manager(); }},
    {"enterprise sync", [] { return !!utility::get_ent_merrow_adapter(); }},
    {"safe box", [] { return !!utility::get_safebox_manager(); }},
    {"thumbnails", [] { return !!utility::get_file_thumbnail_manager(); }},
    {"local menu", [] { return !!utility::get_local_menu_manager(); }},
    {"removable devices", [] { return !!utility::get_removable_device_manager(); }},
    {"devices", [] { return !!utility::get_device_manager(); }},
    {"device info", [] { return !!utility::get_device_info_manager(); }},
    {"old browser data", [] { return !!utility::get_lirrabrowser_data_manager(); }},
};
constexpr size_t kBuiltAccessors = 8;

struct QueryCase {
    const char* name;
    std::function<int()> ask;
    int fallback;
};

// The answers while the managers they read are missing.
const QueryCase kQueries[] = {
    {"network available", [] { return int(utility::is_network_available()); }, 0},
    {"membership type", [] { return utility::get_membership_type(); }, 0},
    {"svip", [] { return int(utility::is_svip()); }, 0},
    {"new vip", [] { return int(utility::is_new_vip()); }, 0},
    {"listening notes vip", [] { return int(utility::is_listening_notes_vip()); }, 0},
    {"work card", [] { return int(utility::get_work_card_paid()); }, 0},
    {"entertainment card", [] { return int(utility::is_entertainment_card()); }, 0},
    {"user space", [] { return int(utility::is_userspace()); }, 0},
    {"enterprise", [] { return int(utility::is_enterprise()); }, 0},
    {"enterprise type", [] { return utility::get_enterprise_type(); }, -1},
    {"backup privilege", [] { return utility::get_enterprise_backup_privilege(); }, 0},
    {"parallel download", [] { return utility::get_enterprise_parallel_download_privilege(); }, 0},
    {"locked", [] { return int(utility::is_locked()); }, 0},
    {"membership change query", [] { return utility::membership_change_query(); }, 1},
    {"video playing", [] { return int(utility::has_video_playing()); }, 0},
    {"downloading any kind", [] { return int(utility::has_file_downloading(-1)); }, 0},
    {"downloading kind 1", [] { return int(utility::has_file_downloading(1)); }, 0},
    {"uploading any kind", [] { return int(utility::has_file_uploading(0x7fffffff)); }, 0},
};

void expect_fallbacks() {
    for (const QueryCase& c : kQueries) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.ask(), c.fallback);
    }
    utility::notify_network_state(true);
    EXPECT_FALSE(utility::is_network_available()) << "nothing keeps the flag without its manager";
}

class ManagerAccess : public weburl_test::WebUrlFixture {
protected:
    void TearDown() override {
        weburl::weburlmanager_uninitialize();
        g_object_http_engine.uninitialize();
        g_object_library_manager.uninitialize();
        g_object_debug_setting_manager.uninitialize();
        g_object_personal_setting_manager.uninitialize();
        g_object_lirra_p2p_manager.uninitialize();
        g_object_halvard_manager.uninitialize();
        WebUrlFixture::TearDown();
    }
};

TEST_F(ManagerAccess, AccessorsAnswerOnlyWhileTheirManagerRuns) {
    for (const AccessorCase& c : kAccessors) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.present()) << "nothing runs before start-up";
    }
    ASSERT_EQ(g_object_http_engine.initialize(), 0);
    ASSERT_EQ(g_object_library_manager.initialize(), 0);
    ASSERT_EQ(g_object_app_setting_manager.initialize(), 0);
    ASSERT_EQ(g_object_debug_setting_manager.initialize(), 0);
    ASSERT_EQ(g_object_personal_setting_manager.initialize(), 0);
    ASSERT_EQ(g_object_lirra_p2p_manager.initialize(), 0);
    ASSERT_EQ(g_object_halvard_manager.initialize(), 0);
    ASSERT_EQ(weburl::weburlmanager_initialize(), 0);
    for (size_t i = 0; i < sizeof kAccessors / sizeof kAccessors[0]; ++i) {
        SCOPED_TRACE(kAccessors[i].name);
        EXPECT_EQ(kAccessors[i].present(), i < kBuiltAccessors);
    }

    // A pointer taken before the stop keeps its manager usable; a new call finds nothing.
    auto engine = utility::get_http_engine();
    ASSERT_TRUE(engine);
    g_object_http_engine.uninitialize();
    EXPECT_FALSE(utility::get_http_engine());
    EXPECT_EQ(engine->set_timeout(10, 60, 30000), 0);
    std::int32_t connect = 0, idle = 0, total = 0;
    engine->get_timeout(connect, idle, total);
    EXPECT_EQ(connect, 10);
    g_object_app_setting_manager.uninitialize();
}

TEST_F(ManagerAccess, QueriesAnswerTheSameWithAndWithoutASignedInUser) {
    EXPECT_FALSE(utility::is_login()) << "no URL table";
    expect_fallbacks();

    ASSERT_EQ(weburl::weburlmanager_initialize(), 0);
    EXPECT_FALSE(utility::is_login()) << "nobody signed in";
    expect_fallbacks();

    auto table = utility::get_web_url_manager();
    ASSERT_TRUE(table);
    ASSERT_EQ(table->init_internal_state(login_json("4321", "sk")), 0);
    EXPECT_TRUE(utility::is_login());
    // The account's managers are not in this build: a signed-in user changes no answer.
    expect_fallbacks();
    // Device limits never apply in an enterprise space; without a user centre the space is
    // neither, so the stored flag decides.
    store().put("local_info", "last_login_device_limited", "1");
    EXPECT_TRUE(utility::is_device_limit());

    ASSERT_EQ(table->clear_internal_state_task(), 0);
    EXPECT_FALSE(utility::is_login()) << "signed out";
    expect_fallbacks();
}

}  // namespace
