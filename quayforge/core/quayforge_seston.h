#pragma once

// Topmost-window exports: 4 when the topmost-window manager is not available, else its answer.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*quayforge_drag_callback)(void);

QUAYFORGE_EXPORT int quayforge_seston_apply_topmost(int64_t window, int level_kind);
QUAYFORGE_EXPORT int quayforge_seston_order_front(int64_t window);
QUAYFORGE_EXPORT int quayforge_seston_register_drag_monitor(int64_t window, quayforge_drag_callback drag_start,
                                                            quayforge_drag_callback drag_end);
QUAYFORGE_EXPORT int quayforge_seston_unregister_drag_monitor(void);

#ifdef __cplusplus
}
#endif
