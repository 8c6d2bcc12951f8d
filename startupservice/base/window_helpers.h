#pragma once

// Window helpers the bridge build carries in its own forms. The bridge has no window:
// the handles are the records of ServiceWindow below, which is all this build can act on.

#include "startupservice/base/status_code.h"

namespace base {
namespace platform {
inline namespace service_build {  // names of its own: both builds can share a program

struct ServiceWindow {
    int level = 0;
    int collection_behaviour = 0;
    bool excluded_from_windows_menu = false;
    double x = 0, y = 0, width = 0, height = 0;
};

// The view itself serves as both views: this build adds no backing view. 5 for a null view.
StatusCode convert_hwnd(void* view, void** overlay_view, void** web_contents_view);
StatusCode set_frame_size(void* handle, double x, double y, double width, double height);
// Always hides: level 3, collection behaviour 8, left out of the Window menu.
StatusCode hide_taskbar(void* handle);

}  // namespace service_build
}  // namespace platform
}  // namespace base
