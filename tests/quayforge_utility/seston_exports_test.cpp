#include <gtest/gtest.h>

#include "quayforge/core/quayforge.h"
#include "quayforge/seston/seston_topmost_manager.h"

namespace {

void on_drag() {}

struct Answers {
    int apply, front, drag, undrag;
};

Answers ask(int64_t window) {
    return {quayforge_seston_apply_topmost(window, 2), quayforge_seston_order_front(window),
            quayforge_seston_register_drag_monitor(window, &on_drag, &on_drag),
            quayforge_seston_unregister_drag_monitor()};
}

// The kernel does not start the topmost-window manager on this platform, so the host hears
// "not available"; once a manager is held, the exports pass its own answers through.
TEST(SestonExports, NotAvailableUntilTheManagerIsHeldThenItsAnswers) {
    for (int64_t window : {int64_t{0}, int64_t{0x7f001234}}) {
        SCOPED_TRACE(window);
        const Answers before = ask(window);
        EXPECT_EQ(before.apply, 4);
        EXPECT_EQ(before.front, 4);
        EXPECT_EQ(before.drag, 4);
        EXPECT_EQ(before.undrag, 4);
    }
    ASSERT_EQ(g_object_seston_topmost_manager.initialize(), 0);
    for (int64_t window : {int64_t{0}, int64_t{0x7f001234}}) {
        SCOPED_TRACE(window);
        const Answers held = ask(window);
        EXPECT_EQ(held.apply, 1) << "no handle leads to a window here";
        EXPECT_EQ(held.front, 1);
        EXPECT_EQ(held.drag, 1);
        EXPECT_EQ(held.undrag, 0) << "nothing registered: removing answers 0";
    }
    EXPECT_EQ(quayforge_seston_register_drag_monitor(1, nullptr, nullptr), 1);
    g_object_seston_topmost_manager.uninitialize();
    EXPECT_EQ(ask(1).undrag, 4) << "after the teardown";
}

}  // namespace
