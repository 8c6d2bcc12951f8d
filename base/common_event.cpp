#include "base/common_event.h"

#include <atomic>

#include <boost/bind/bind.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/exit_manager.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/notify_center.h"

namespace base {
namespace {

boost::recursive_mutex g_common_event_callback_mutex;
// Written under the mutex; read without it where only its presence matters.
std::atomic<CommonEventCallback> g_common_event_callback{nullptr};

bool exiting() {
    const boost::shared_ptr<ExitManager> exit_manager = ExitManager::get_instance();
    return !exit_manager || exit_manager->is_exit();
}

}  // namespace

void set_common_event_callback(CommonEventCallback callback) {
    boost::recursive_mutex::scoped_lock lock(g_common_event_callback_mutex);
    g_common_event_callback = callback;
}

bool raise_common_event(int type, const std::string& text) {
    if (exiting()) {
        return false;
    }
    NotifyCenter::notify_event_raise(type, text);
    if (g_common_event_callback.load() == nullptr) {
        return false;
    }
    const boost::shared_ptr<messageloop::MessageLoopManager> loops = messageloop::message_loop_manager();
    if (!loops || !loops->get_worker_ios()) {
        return false;
    }
    messageloop::post_worker_task(boost::bind(&raise_common_event_thread, type, text));
    return true;
}

void raise_common_event_thread(int type, const std::string& text) {
    if (exiting()) {
        return;
    }
    boost::recursive_mutex::scoped_lock lock(g_common_event_callback_mutex);
    const CommonEventCallback callback = g_common_event_callback.load();
    if (callback != nullptr) {
        callback(type, text.data(), static_cast<int>(text.size()));
    }
}

}  // namespace base
