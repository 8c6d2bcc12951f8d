#pragma once

#include <string>

namespace base {
inline namespace engine {

// The host's common-event callback: event id, text bytes and their count.
typedef void (*SyncCommonEventCallback)(int event, const char* text, int length);

void set_common_event_callback(SyncCommonEventCallback callback);
// Calls the host at once, on the raising thread; false when no callback is set.
bool raise_common_event(int event, const std::string& text);

}  // namespace engine
}  // namespace base
