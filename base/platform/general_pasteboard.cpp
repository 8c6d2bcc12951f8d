#include "base/platform/general_pasteboard.h"

#include <mutex>
#include <utility>

namespace base {
namespace platform {
namespace {

std::mutex g_mutex;
PasteboardFactory g_factory;
std::shared_ptr<::platform::pasteboard::Pasteboard> g_default;

}  // namespace

std::shared_ptr<::platform::pasteboard::Pasteboard> general_pasteboard() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_factory) {
        return g_factory();
    }
    if (!g_default) {
        g_default = ::platform::pasteboard::make_x11_pasteboard();
    }
    return g_default;
}

void set_pasteboard_factory(PasteboardFactory factory) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_factory = std::move(factory);
    g_default.reset();
}

}  // namespace platform
}  // namespace base
