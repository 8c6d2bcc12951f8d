#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MacLoginSdkWrapper;

namespace base {
namespace platform {

// Services that have no counterpart on this platform. Each answers its fixed value and
// leaves its outputs untouched unless said otherwise.
int get_ie_proxy_info(int& kind, std::string& proxy, int& port);  // 0
int create_short_cut(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                     const std::string& e);                        // 1: not supported
int open_old_cloudbridge_local_dir(const std::string& path);       // 1
int restart_local_file_view(const std::string& path);              // 0
bool is_file_can_download_use(const std::string& path, int& code);  // true
int get_disk_device_id_by_symbol(const std::string& symbol, std::string& id);  // 0
int get_usb_device_list_info(std::vector<std::string>& devices);   // 1
bool is_satisfy_cloud_mirror_sys_version();                         // false
bool is_available_ntfs_system(const std::string& path);            // false
int set_view_suppress_raise(bool suppress);                         // 1
// 0; the durations become one 0 for each path.
int get_video_duration(const std::vector<std::string>& paths, std::vector<std::int64_t>& durations);

// Asks the previous client's login library for its saved login; it has none here, so both
// outputs stay as given.
void get_old_version_auto_login_info(std::string& first, std::string& second);
// The wrapper that call builds, with the product word, the build's key, flag "1" and the
// application's bundle identifier.
std::shared_ptr<MacLoginSdkWrapper> make_old_version_login_wrapper();

}  // namespace platform
}  // namespace base
