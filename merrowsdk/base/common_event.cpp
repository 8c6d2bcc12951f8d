#include "merrowsdk/base/common_event.h"

#include <boost/thread/recursive_mutex.hpp>

namespace base {
inline namespace engine {
namespace {

boost::recursive_mutex g_common_event_callback_mutex;
SyncCommonEventCallback g_common_event_callback = nullptr;

}  // namespace

void set_common_event_callback(SyncCommonEventCallback callback) {
    boost::recursive_mutex::scoped_lock lock(g_common_event_callback_mutex);
    g_common_event_callback = callback;
}

bool raise_common_event(int event, const std::string& text) {
    SyncCommonEventCallback callback = nullptr;
    {
        boost::recursive_mutex::scoped_lock lock(g_common_event_callback_mutex);
        callback = g_common_event_callback;
    }
    if (callback == nullptr) {
        return false;
    }
    // Not under the lock: the host may be called on several threads at once.
    callback(event, text.data(), static_cast<int>(text.size()));
    return true;
}

}  // namespace engine
}  // namespace base
