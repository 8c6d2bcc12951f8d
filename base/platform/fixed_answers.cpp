#include "base/platform/fixed_answers.h"

#include "base/platform/product_identifiers.h"
#include "base/sdk/mac_login_sdk_wrapper.h"

// The previous client's login key: a build setting, given at configure time.
#ifndef CUMBREL_OLD_LOGIN_KEY
#error "CUMBREL_OLD_LOGIN_KEY comes from the build settings"
#endif

namespace base {
namespace platform {

int get_ie_proxy_info(int& /*kind*/, std::string& /*proxy*/, int& /*port*/) { return 0; }

int create_short_cut(const std::string&, const std::string&, const std::string&, const std::string&,
                     const std::string&) {
    return 1;
}

int open_old_cloudbridge_local_dir(const std::string& /*path*/) { return 1; }
int restart_local_file_view(const std::string& /*path*/) { return 0; }
bool is_file_can_download_use(const std::string& /*path*/, int& /*code*/) { return true; }
int get_disk_device_id_by_symbol(const std::string& /*symbol*/, std::string& /*id*/) { return 0; }
int get_usb_device_list_info(std::vector<std::string>& /*devices*/) { return 1; }
bool is_satisfy_cloud_mirror_sys_version() { return false; }
bool is_available_ntfs_system(const std::string& /*path*/) { return false; }
int set_view_suppress_raise(bool /*suppress*/) { return 1; }

int get_video_duration(const std::vector<std::string>& paths, std::vector<std::int64_t>& durations) {
    durations.assign(paths.size(), 0);
    return 0;
}

std::shared_ptr<MacLoginSdkWrapper> make_old_version_login_wrapper() {
    return std::make_shared<MacLoginSdkWrapper>("cumbrel", CUMBREL_OLD_LOGIN_KEY, "1",
                                                std::string(kProductBaseName) + "-mac");
}

void get_old_version_auto_login_info(std::string& first, std::string& second) {
    const std::shared_ptr<MacLoginSdkWrapper> wrapper = make_old_version_login_wrapper();
    wrapper->get_auto_login_info(first, second);
}

}  // namespace platform
}  // namespace base
