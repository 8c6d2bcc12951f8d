#include "quayforge/core/video_ipc_bridge.h"

#include "base/platform/platform_library.h"
#include "base/qlm/library_manager.h"

namespace sdk {

BrowserCode map_video_ipc_result(int answer) {
    switch (answer) {
        case -4: return 9;
        case -3: return 5;
        case -2: return 7;
        case 0: return 0;
        default: return 1;
    }
}

BrowserCode dl_video_mojo_ipc_sdk_initialize(int mode) {
    auto libraries = utility::get_library_manager();
    if (!libraries) return 1;
    // Keeps the library loaded until the call returns, whatever another thread stops.
    const auto use = libraries->use();
    if (!use) return 1;
    void* address = nullptr;
    if (libraries->get_proc_addr(base::platform::kLibrarySorvel, "video_mojo_ipc_sdk_initialize", &address) != 0 ||
        address == nullptr) {
        return 1;
    }
    return map_video_ipc_result(reinterpret_cast<int (*)(int)>(address)(mode));
}

void dl_video_mojo_ipc_sdk_uninitialize() {
    auto libraries = utility::get_library_manager();
    if (!libraries) return;
    const auto use = libraries->use();
    if (!use) return;
    void* address = nullptr;
    if (libraries->get_proc_addr(base::platform::kLibrarySorvel, "video_mojo_ipc_sdk_uninitialize", &address) != 0 ||
        address == nullptr) {
        return;
    }
    (void)reinterpret_cast<int (*)()>(address)();
}

}  // namespace sdk
