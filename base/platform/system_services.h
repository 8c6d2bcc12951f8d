#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace base {
namespace platform {

// Idle sleep: false holds one no-idle-sleep assertion, true releases it.
bool set_enable_sleep(bool enable);
bool get_enable_sleep();

// Status of a system event request; 0 sent. Only "shut" is served here.
int send_apple_event_to_system(std::uint32_t event_id);
bool shutdown_system();

// The cursor belongs to the host's window system here; nothing to do.
void hide_cursor();
void show_cursor();

// Starts the executable (a bundle "X.app" starts its Contents/MacOS program) with the
// arguments, without a shell. True when the process was started.
bool launch_exe_with_param(const std::string& exe_path, const std::vector<std::string>& params);

// Kills (SIGKILL) the other processes of this user whose running executable is exactly
// this file (links resolved).
void kill_process_by_path(const std::string& exe_path);

}  // namespace platform
}  // namespace base
