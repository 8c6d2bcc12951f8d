#include "quayforge/core/utility_access.h"

#include "base/util/setting_accessors.h"
#include "quayforge/weburl/web_url_manager.h"

namespace utility {

boost::shared_ptr<weburl::WebUrlManager> get_web_url_manager() { return weburl::get_weburlmanager(); }

bool is_enterprise() { return false; }

bool is_userspace() { return false; }

bool is_device_limit() {
    if (is_enterprise()) return false;
    bool limited = false;
    (void)base::util::get_app_setting_value_by_key("local_info", "last_login_device_limited", limited);
    return limited;
}

bool is_device_scene_limit(int scene) {
    if (is_enterprise()) return false;
    const char* key = scene == 2 ? "last_video_scene_limited" : scene == 3 ? "last_download_scene_limited" : nullptr;
    if (key == nullptr) return false;
    bool limited = false;
    (void)base::util::get_app_setting_value_by_key("local_info", key, limited);
    return limited;
}

}  // namespace utility
