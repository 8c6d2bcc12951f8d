#pragma once

#include "base/browser_code.h"
#include "quayforge/sdk/pluginsystem/sdk_plugin_system.h"

namespace sdk {

// Whether the player can play in the intelligent-HD mode (the player library's answer, or
// the local player's in the video-player mode); false when it cannot be asked.
bool sdk_vp_check_video_intelligent_hd_support();
namespace local_media {
bool sdk_vp_check_video_intelligent_hd_support();
}  // namespace local_media

}  // namespace sdk
