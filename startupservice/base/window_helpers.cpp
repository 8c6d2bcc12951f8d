#include "startupservice/base/window_helpers.h"

namespace base {
namespace platform {
inline namespace service_build {  // names of its own: both builds can share a program

StatusCode convert_hwnd(void* view, void** overlay_view, void** web_contents_view) {
    if (view == nullptr || overlay_view == nullptr || web_contents_view == nullptr) return kStatusInvalid;
    *overlay_view = view;
    *web_contents_view = view;
    return kStatusOk;
}

StatusCode set_frame_size(void* handle, double x, double y, double width, double height) {
    if (handle == nullptr) return kStatusInvalid;
    auto* window = static_cast<ServiceWindow*>(handle);
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    return kStatusOk;
}

StatusCode hide_taskbar(void* handle) {
    if (handle == nullptr) return kStatusInvalid;
    auto* window = static_cast<ServiceWindow*>(handle);
    window->level = 3;
    window->collection_behaviour = 8;
    window->excluded_from_windows_menu = true;
    return kStatusOk;
}

}  // namespace service_build
}  // namespace platform
}  // namespace base
