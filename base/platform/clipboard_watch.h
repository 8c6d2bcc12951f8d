#pragma once

#include <string>

namespace base {
namespace platform {

// One pass of the clipboard watch: a change since the last pass is handed to the clipboard
// manager once.
void check_clipboard_change();
// Body of the watch thread: remembers the content at start, then checks every 300 ms until
// the thread is interrupted (tested once per pass). False when there is no clipboard.
bool thread_monitor_clipboard_change();
// Nothing to do here: the watch thread does the work. 0.
int start_monitor_clipboard_change();
int stop_monitor_clipboard_change();
// The clipboard's plain text; false when it holds none.
bool try_get_text_from_clipboard(std::string& text);

}  // namespace platform
}  // namespace base
