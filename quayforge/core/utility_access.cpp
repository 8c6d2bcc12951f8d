#include "quayforge/core/utility_access.h"

#include "base/internal_log.h"
#include "base/util/setting_accessors.h"
#include "quayforge/sdk/kernel/halvard_manager.h"
#include "quayforge/sdk/kernel/lirrap2p_util_manager.h"
#include "quayforge/productswitch/product_switch_manager.h"
#include "quayforge/user/user_center.h"
#include "quayforge/weburl/web_url_manager.h"

// The managers named by the accessors below that answer an empty pointer are not part of
// the build yet: their holders come with their subsystems. Until then every query over them
// answers its fallback, with the assertion line where a missing manager is a fault of the
// caller's timing. When a manager joins, its accessor returns its holder's get() and its
// queries call the manager outside the holder's lock.

namespace utility {

boost::shared_ptr<weburl::WebUrlManager> get_web_url_manager() { return weburl::get_weburlmanager(); }

boost::shared_ptr<user::UserCenter> get_user_center() { return g_object_user_center.get(); }

boost::shared_ptr<productswitch::ProductSwitchManager> get_product_switch_manager() {
    return g_object_product_switch_manager.get();
}

boost::shared_ptr<networkstate::NetworkStateManager> get_network_state_manager() { return {}; }

boost::shared_ptr<sdk::MerrowManager> get_merrow_manager() { return {}; }

boost::shared_ptr<sdk::MerrowEntSdkAdapter> get_ent_merrow_adapter() { return {}; }

boost::shared_ptr<sdk::Lirrap2pUtilManager> get_lirra_p2p_manager() { return g_object_lirra_p2p_manager.get(); }

boost::shared_ptr<sdk::HalvardManager> get_halvard_manager() { return g_object_halvard_manager.get(); }

boost::shared_ptr<safebox::SafeBoxManager> get_safebox_manager() { return {}; }

boost::shared_ptr<thumbnail::FileThumbnailManager> get_file_thumbnail_manager() { return {}; }

boost::shared_ptr<local_menu::LocalMenuManager> get_local_menu_manager() { return {}; }

boost::shared_ptr<removable_device::RemovableDeviceManager> get_removable_device_manager() { return {}; }

boost::shared_ptr<device::DeviceManager> get_device_manager() { return {}; }

boost::shared_ptr<device::DeviceInfoManager> get_device_info_manager() { return {}; }

boost::shared_ptr<lirrabrowserdata::LirraBrowserDataManager> get_lirrabrowser_data_manager() { return {}; }

bool is_network_available() {
    BASE_CHECK(get_network_state_manager());
    return false;
}

void notify_network_state(bool) { BASE_CHECK(get_network_state_manager()); }

std::int32_t get_membership_type() {
    auto center = get_user_center();
    if (!BASE_CHECK(center)) return 0;
    return center->get_membership_type();
}

bool is_svip() { return get_user_center() ? get_membership_type() == 2 : false; }

bool is_new_vip() {
    auto center = get_user_center();
    return center ? center->get_new_vip() : false;
}

bool is_listening_notes_vip() {
    auto center = get_user_center();
    return center ? center->get_listening_notes_vip() : false;
}

bool get_work_card_paid() {
    auto center = get_user_center();
    if (!BASE_CHECK(center)) return false;
    return center->get_work_card_paid();
}

bool is_entertainment_card() {
    auto center = get_user_center();
    return center ? center->get_entertainment_card_paid() : false;
}

bool is_userspace() {
    auto center = get_user_center();
    return center ? center->is_user_space() : false;
}

bool is_enterprise() {
    auto center = get_user_center();
    if (!center) return false;
    const std::string cid = center->get_cid();
    return !cid.empty() && cid != "0";
}

std::int32_t get_enterprise_type() {
    auto center = get_user_center();
    if (!BASE_CHECK(center)) return -1;
    return center->get_entertprise_type();
}

std::int32_t get_enterprise_backup_privilege() {
    auto center = get_user_center();
    if (!BASE_CHECK(center)) return 0;
    return center->get_enterprise_backup_privilege();
}

std::int32_t get_enterprise_parallel_download_privilege() {
    auto center = get_user_center();
    if (!BASE_CHECK(center)) return 0;
    return center->get_enterprise_parallel_download_privilege() ? 1 : 0;
}

bool is_locked() {
    auto center = get_user_center();
    return center ? center->is_app_locked() : false;
}

BrowserCode membership_change_query() {
    auto center = get_user_center();
    if (!BASE_CHECK(center)) return 1;
    return center->change_query();
}

bool has_video_playing() { return false; }

bool has_file_downloading(std::int32_t) { return false; }

bool has_file_uploading(std::int32_t) { return false; }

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
