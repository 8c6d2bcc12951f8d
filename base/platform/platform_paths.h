#pragma once

#include <string>

#include "base/browser_code.h"

namespace base {
namespace platform {

// The user's download folder followed by "/RemoteDownload".
std::string get_app_remote_download_dir();

// The previous client's user folder: there is none on this platform, the text stays as it is.
BrowserCode get_lirrabrowser_user_dir(std::string& out);

// Whether a file can be created in the nearest existing folder of `path`; answers whether a
// free probe name was found.
bool is_access_denied(const std::string& path, bool& denied);

// Shows the path selected in the file manager; the second text is not used here. False when
// there is no path to show or the file manager could not be asked.
bool open_cloud_bridge_local_path(const std::string& path, const std::string& unused);

// Finder-like order: runs of digits compare by value; -1, 0 or 1.
int custorm_str_compare_logical(const std::string& left, const std::string& right);

}  // namespace platform
}  // namespace base
