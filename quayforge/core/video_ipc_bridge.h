#pragma once

#include "base/browser_code.h"

namespace sdk {

// The video IPC library's answer as a kernel code: -4 → 9, -3 → 5, -2 → 7, -1 → 1, 0 → 0,
// anything else → 1.
BrowserCode map_video_ipc_result(int answer);
// Starts the video IPC library in the mode (1 normal start, 2 video-player start); 1 when
// the library manager, the library or its function is missing.
BrowserCode dl_video_mojo_ipc_sdk_initialize(int mode);
// Stops the library when its function can be found.
void dl_video_mojo_ipc_sdk_uninitialize();

}  // namespace sdk
