#include "quayforge/core/quayforge.h"
#include "quayforge/seston/seston_topmost_manager.h"

namespace {

// The holder's pointer is copied, never held locked during the manager's call.
template <typename Call>
int with_topmost_manager(Call call) {
    auto manager = g_object_seston_topmost_manager.get();
    if (!manager) return 4;
    return call(*manager);
}

}  // namespace

extern "C" {

QUAYFORGE_EXPORT int quayforge_seston_apply_topmost(int64_t window, int level_kind) {
    return with_topmost_manager([&](seston::SestonTopmostManager& m) { return m.apply_topmost(window, level_kind); });
}

QUAYFORGE_EXPORT int quayforge_seston_order_front(int64_t window) {
    return with_topmost_manager([&](seston::SestonTopmostManager& m) { return m.order_front(window); });
}

QUAYFORGE_EXPORT int quayforge_seston_register_drag_monitor(int64_t window, quayforge_drag_callback drag_start,
                                                            quayforge_drag_callback drag_end) {
    return with_topmost_manager(
        [&](seston::SestonTopmostManager& m) { return m.register_drag_monitor(window, drag_start, drag_end); });
}

QUAYFORGE_EXPORT int quayforge_seston_unregister_drag_monitor(void) {
    return with_topmost_manager([](seston::SestonTopmostManager& m) { return m.unregister_drag_monitor(); });
}

}  // extern "C"
