#pragma once

#include <functional>
#include <memory>

#include "platform/pasteboard/pasteboard.h"

namespace base {
namespace platform {

using PasteboardFactory = std::function<std::shared_ptr<::platform::pasteboard::Pasteboard>()>;

// The system clipboard, or null when there is none. The default opens the X display of
// $DISPLAY once and keeps it while it works.
std::shared_ptr<::platform::pasteboard::Pasteboard> general_pasteboard();
// Replaces where the clipboard comes from (tests); null puts the default back.
void set_pasteboard_factory(PasteboardFactory factory);

}  // namespace platform
}  // namespace base
