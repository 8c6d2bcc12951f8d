#pragma once

#include <string>

#include "base/browser_code.h"

namespace utility {

// 0 when the folder exists or was made (parents first), 1 when it cannot be made, 7 for "".
BrowserCode create_dir(const std::string& path);
// The URL table holds a signed-in user id.
bool is_login();
// A stored user id and a login text naming another (or none, or unreadable).
bool is_need_clear_login_state(const char* json);

}  // namespace utility

namespace quayforge {

// Set by the start for the video-player mode, cleared at the end of the teardown.
bool is_local_player_mode();
// The start's mode test on the host's "|"-joined command line.
bool is_local_player_init_mode(const char* command_line);
// Removes the download-quarantine mark of a path; 0 when it is gone or was never there,
// else the error number.
int remove_quarantine_attribute(const std::string& path);
// The extended attribute that carries that mark on this platform.
extern const char* const kQuarantineAttribute;

}  // namespace quayforge
