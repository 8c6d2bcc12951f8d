#pragma once

#include "base/browser_code.h"
#include "quayforge/core/quayforge.h"

namespace sdk {

// The video IPC library's functions, looked up at every call (library 1011).
// Send: the library's answer mapped to a kernel code, 1 when it cannot be reached.
BrowserCode dl_video_mojo_ipc_sdk_send_message(const char* message);
// Both pointers go to the library unchanged; nothing happens when it cannot be reached.
void dl_video_mojo_ipc_sdk_set_message_callback(quayforge_video_ipc_message_callback callback, void* user_data);
// The library's status as it answers it; 0 when it cannot be reached.
int dl_video_mojo_ipc_sdk_get_status();

}  // namespace sdk
