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

BrowserCode convert_errno(int plugin_code) {
    switch (plugin_code) {
        case 0: return 0;
        case 2: return 2;
        case 4: return 5;
        case 5: return 6;
        case 6: return 7;
        case 7: return 8;
        default: return 1;
    }
}

BrowserCode dl_plugin_sdk_get_plugin_service(int service_id, void** packet) {
    const auto function = base::qlm::find_library_function(base::platform::kLibraryQlm, "plugin_sdk_get_plugin_service");
    if (!function) return 1;
    return convert_errno(function.as<int (*)(int, void**)>()(service_id, packet));
}

// The player runs in this process in this build (the plugin host does not carry it), so
// its own library is asked.
bool sdk_vp_check_video_intelligent_hd_support() { return ask_intelligent_hd(base::platform::kLibraryPlayer); }

namespace local_media {
bool sdk_vp_check_video_intelligent_hd_support() { return ask_intelligent_hd(base::platform::kLibraryLocalPlayer); }
}  // namespace local_media

}  // namespace sdk
