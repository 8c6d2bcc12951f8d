#include "base/log_manager.h"

#include <boost/bind/bind.hpp>

#include "base/messageloop/message_loop_manager.h"

namespace base {

void LogManager::uninitialize() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _callback = nullptr;
}

BrowserCode LogManager::set_log_callback(LogCallback callback) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _callback = callback;
    return 0;
}

BrowserCode LogManager::log(LogClass level, const std::string& text) {
    messageloop::post_worker_task(boost::bind(&LogManager::print_log_logic_thread, shared_from_this(), level, text));
    return 0;
}

void LogManager::print_log_logic_thread(LogClass level, std::string text) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (_callback != nullptr) {
        _callback(level, text.c_str());
    }
}

}  // namespace base
