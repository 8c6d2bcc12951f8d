#pragma once

#include <string>

namespace base {

// The host's common-event callback: event type, text and its length in bytes (the text may
// hold NULs; the length is the authority). Called on the worker loop only.
using CommonEventCallback = void (*)(int type, const char* text, int length);

void set_common_event_callback(CommonEventCallback callback);
// Tells the notification centre's subscribers, then queues the host's call on the worker
// loop. True when the host call was queued; false while exiting, without a host callback or
// without the worker loop.
bool raise_common_event(int type, const std::string& text);
// The queued job: calls the host callback unless the exit has begun meanwhile.
void raise_common_event_thread(int type, const std::string& text);

}  // namespace base
