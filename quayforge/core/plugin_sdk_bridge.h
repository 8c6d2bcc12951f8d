#pragma once

#include "base/browser_code.h"

namespace sdk {

// The plugin-system library's result as a kernel code: 0→0, 2→2, 4→5, 5→6, 6→7, 7→8,
// anything else 1.
BrowserCode convert_errno(int plugin_code);
// The plugin system's service of that id, looked up at every call; 1 when the library
// manager, the library or its function is missing.
BrowserCode dl_plugin_sdk_get_plugin_service(int service_id, void** packet);
// Whether the player can play in the intelligent-HD mode (the player library's answer, or
// the local player's in the video-player mode); false when it cannot be asked.
bool sdk_vp_check_video_intelligent_hd_support();
namespace local_media {
bool sdk_vp_check_video_intelligent_hd_support();
}  // namespace local_media

}  // namespace sdk
