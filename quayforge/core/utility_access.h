#pragma once

// Access to the kernel's manager singletons and the account-state queries built on them.
// Callable from any thread. An accessor answers an empty pointer while its manager is not
// running (before start-up, after shutdown, in the video-player start where it is never
// made, or while its subsystem is not part of the build); take the pointer, use it, drop it.
#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "base/browser_code.h"
#include "base/http/http_engine.h"
#include "base/qlm/library_manager.h"
#include "base/setting/app_setting_manager.h"
#include "base/setting/debug_setting_manager.h"
#include "base/setting/personal_setting_manager.h"

namespace weburl {
class WebUrlManager;
}  // namespace weburl
namespace user {
class UserCenter;
}  // namespace user
namespace productswitch {
class ProductSwitchManager;
}  // namespace productswitch
namespace networkstate {
class NetworkStateManager;
}  // namespace networkstate
namespace sdk {
class MerrowManager;
class MerrowEntSdkAdapter;
class Lirrap2pUtilManager;
class HalvardManager;
}  // namespace sdk
namespace safebox {
class SafeBoxManager;
}  // namespace safebox
namespace thumbnail {
class FileThumbnailManager;
}  // namespace thumbnail
namespace local_menu {
class LocalMenuManager;
}  // namespace local_menu
namespace removable_device {
class RemovableDeviceManager;
}  // namespace removable_device
namespace device {
class DeviceManager;
class DeviceInfoManager;
}  // namespace device
namespace lirrabrowserdata {
class LirraBrowserDataManager;
}  // namespace lirrabrowserdata

namespace utility {

// Accessors. get_http_engine, get_library_manager and the three settings accessors are
// declared beside their managers in the base library (included above).
boost::shared_ptr<weburl::WebUrlManager> get_web_url_manager();
boost::shared_ptr<user::UserCenter> get_user_center();
boost::shared_ptr<productswitch::ProductSwitchManager> get_product_switch_manager();
boost::shared_ptr<networkstate::NetworkStateManager> get_network_state_manager();
// The personal sync adapter through its interface.
boost::shared_ptr<sdk::MerrowManager> get_merrow_manager();
boost::shared_ptr<sdk::MerrowEntSdkAdapter> get_ent_merrow_adapter();
boost::shared_ptr<sdk::Lirrap2pUtilManager> get_lirra_p2p_manager();
boost::shared_ptr<sdk::HalvardManager> get_halvard_manager();
boost::shared_ptr<safebox::SafeBoxManager> get_safebox_manager();
boost::shared_ptr<thumbnail::FileThumbnailManager> get_file_thumbnail_manager();
boost::shared_ptr<local_menu::LocalMenuManager> get_local_menu_manager();
boost::shared_ptr<removable_device::RemovableDeviceManager> get_removable_device_manager();
boost::shared_ptr<device::DeviceManager> get_device_manager();
boost::shared_ptr<device::DeviceInfoManager> get_device_info_manager();
boost::shared_ptr<lirrabrowserdata::LirraBrowserDataManager> get_lirrabrowser_data_manager();

// Queries: each answers its manager's value, or the fixed fallback when the manager is
// missing (some with an assertion line).
bool is_network_available();                            // false
void notify_network_state(bool available);              // nothing
std::int32_t get_membership_type();                     // 0 none, 1 VIP, 2 SVIP; 0
bool is_svip();                                         // membership type 2; false
bool is_new_vip();                                      // false
bool is_listening_notes_vip();                          // false
bool get_work_card_paid();                              // false
bool is_entertainment_card();                           // false
// The current space is an enterprise space / the personal space. Both false without the
// account's user centre.
bool is_enterprise();
bool is_userspace();
std::int32_t get_enterprise_type();                     // -1
std::int32_t get_enterprise_backup_privilege();         // 0
std::int32_t get_enterprise_parallel_download_privilege();  // 0
bool is_locked();                                       // false
BrowserCode membership_change_query();                  // 1
bool has_video_playing();                               // false
bool has_file_downloading(std::int32_t kinds);          // false
bool has_file_uploading(std::int32_t kinds);            // false
// The last sign-in was refused for the device limit; never in an enterprise space.
bool is_device_limit();
// The device limit of one scene (2 video, 3 download); false for any other scene.
bool is_device_scene_limit(int scene);

}  // namespace utility
