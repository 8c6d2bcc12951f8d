#include "quayforge/core/plugin_sdk_bridge.h"

#include <cstdint>

#include "base/platform/platform_library.h"
#include "base/qlm/library_function.h"

namespace sdk {
namespace {

bool ask_intelligent_hd(std::uint32_t library) {
    const auto function = base::qlm::find_library_function(library, "vpCheckVideoIntelligentHDSupport");
    if (!function) return false;
    return (function.as<int (*)()>()() & 1) != 0;
}

}  // namespace

// The player runs in this process in this build (the plugin host does not carry it), so
// its own library is asked.
bool sdk_vp_check_video_intelligent_hd_support() { return ask_intelligent_hd(base::platform::kLibraryPlayer); }

namespace local_media {
bool sdk_vp_check_video_intelligent_hd_support() { return ask_intelligent_hd(base::platform::kLibraryLocalPlayer); }
}  // namespace local_media

}  // namespace sdk
