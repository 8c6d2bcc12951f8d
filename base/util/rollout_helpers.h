#pragma once

#include <cstdint>
#include <string>

#include "base/browser_code.h"

namespace base {
namespace util {

// 0 after handing the change to the clipboard manager; 5 when it is not running.
BrowserCode process_clipboard_change();

// The request-security manager's answers; false or the empty text when it is not running.
bool enable_remove_plain_cookie_data();
std::string halvard_encrypt_uri(const std::string& uri, const std::string& cookie);

void append_deviceid_param(std::string& url);
void append_device_name_param(std::string& query);

// The signed speed-limit parameter for the peer-to-peer engine, as JSON text.
std::string process_p2p_param(int32_t param_id, uint32_t value);

// Fixes this device's video-wall rollout in "local_info"; called once at start-up.
void init_play_local_by_show_video_wall_state();

bool is_legacy_cloud_bridge_user_id();

}  // namespace util
}  // namespace base
