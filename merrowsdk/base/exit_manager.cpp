#include "merrowsdk/base/exit_manager.h"

#include <mutex>

#include "merrowsdk/base/sync_sdk_entry.h"

namespace base {
inline namespace engine {
namespace {

// Guards the instance pointer against a first use racing with exit.
std::mutex g_instance_mutex;
boost::shared_ptr<ExitManager> g_exit_manager;

}  // namespace

boost::shared_ptr<ExitManager> ExitManager::get_instance() {
    std::lock_guard<std::mutex> lock(g_instance_mutex);
    if (!g_exit_manager) {
        g_exit_manager = boost::shared_ptr<ExitManager>(new ExitManager());
    }
    return g_exit_manager;
}

void ExitManager::exit() {
    _is_exit.store(true, std::memory_order_release);
    clear();
}

void ExitManager::clear() {
    sync_sdk_uninit_internal();
    std::lock_guard<std::mutex> lock(g_instance_mutex);
    if (g_exit_manager.get() == this) {
        g_exit_manager.reset();
    }
}

}  // namespace engine
}  // namespace base
