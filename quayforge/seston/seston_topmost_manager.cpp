#include "quayforge/seston/seston_topmost_manager.h"

base::SafeRefcountObject<seston::SestonTopmostManager> g_object_seston_topmost_manager;

namespace seston {

BrowserCode SestonTopmostManager::initialize() {
    _initialized.store(true);
    return 0;
}

void SestonTopmostManager::uninitialize() {
    _initialized.store(false);
}

// No handle resolves to a window here (see the class comment), so no monitor is ever kept.
BrowserCode SestonTopmostManager::apply_topmost(std::int64_t, std::int32_t) {
    return _initialized.load() ? 1 : 4;
}

BrowserCode SestonTopmostManager::order_front(std::int64_t) {
    return _initialized.load() ? 1 : 4;
}

BrowserCode SestonTopmostManager::register_drag_monitor(std::int64_t, DragCallback, DragCallback) {
    return _initialized.load() ? 1 : 4;
}

BrowserCode SestonTopmostManager::unregister_drag_monitor() {
    return _initialized.load() ? 0 : 4;
}

}  // namespace seston
