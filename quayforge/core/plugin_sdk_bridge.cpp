#include "quayforge/core/plugin_sdk_bridge.h"

#include <cstdint>

#include "base/platform/platform_library.h"
#include "base/qlm/library_manager.h"

namespace sdk {
namespace {

void* find_symbol(std::uint32_t library, const char* name) {
    auto libraries = utility::get_library_manager();
    if (!libraries) return nullptr;
    void* address = nullptr;
    if (libraries->get_proc_addr(library, name, &address) != 0) return nullptr;
    return address;
}

bool ask_intelligent_hd(std::uint32_t library) {
    void* address = find_symbol(library, "vpCheckVideoIntelligentHDSupport");
    if (address == nullptr) return false;
    return (reinterpret_cast<int (*)()>(address)() & 1) != 0;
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
    void* address = find_symbol(base::platform::kLibraryQlm, "plugin_sdk_get_plugin_service");
    if (address == nullptr) return 1;
    return convert_errno(reinterpret_cast<int (*)(int, void**)>(address)(service_id, packet));
}

// The player runs in this process in this build (the plugin host does not carry it), so
// its own library is asked.
bool sdk_vp_check_video_intelligent_hd_support() { return ask_intelligent_hd(base::platform::kLibraryPlayer); }

namespace local_media {
bool sdk_vp_check_video_intelligent_hd_support() { return ask_intelligent_hd(base::platform::kLibraryLocalPlayer); }
}  // namespace local_media

}  // namespace sdk
