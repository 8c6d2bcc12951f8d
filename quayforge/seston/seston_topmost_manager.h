#pragma once

#include <atomic>
#include <cstdint>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>

#include "base/browser_code.h"
#include "base/safe_refcount_object.h"

namespace seston {

using DragCallback = void (*)();

// Keeps host windows above others and watches drags outside them. A window handle is the
// address of a host view or window object of the desktop's window system; this platform's
// host hands over no such object the kernel could resolve, so every handle leads to no
// window. The kernel does not start the manager here, and the exports answer "not available".
class SestonTopmostManager : private boost::noncopyable,
                             public boost::enable_shared_from_this<SestonTopmostManager> {
public:
    virtual ~SestonTopmostManager() = default;

    BrowserCode initialize();
    void uninitialize();

    // 4 before initialize, 1 for a handle that leads to no window.
    BrowserCode apply_topmost(std::int64_t window, std::int32_t level_kind);
    BrowserCode order_front(std::int64_t window);
    BrowserCode register_drag_monitor(std::int64_t window, DragCallback drag_start, DragCallback drag_end);
    // 4 before initialize; otherwise forgets the monitor, window and callbacks and answers 0.
    BrowserCode unregister_drag_monitor();

private:
    std::atomic<bool> _initialized{false};
};

}  // namespace seston

extern base::SafeRefcountObject<seston::SestonTopmostManager> g_object_seston_topmost_manager;
