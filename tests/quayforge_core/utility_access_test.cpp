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
