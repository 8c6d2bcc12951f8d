#include "merrowsdk/base/log_manager.h"

#include <boost/bind/bind.hpp>

#include "base/messageloop/message_loop_manager.h"

namespace base {
inline namespace engine {

LogManager::~LogManager() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _log = nullptr;
    _statistic = nullptr;
}

int LogManager::uninitialize() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _log = nullptr;
    _statistic = nullptr;
    return 0;
}

int LogManager::set_log_callback(SyncLogCallback log, SyncStatisticCallback statistic) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _log = log;
    _statistic = statistic;
    return 0;
}

int LogManager::log(int level, const std::string& line) {
    base::messageloop::post_worker_task(
        boost::bind(&LogManager::print_log_logic_thread, shared_from_this(), level, line));
    return 0;
}

int LogManager::statistic(int level, const std::string& category, const std::string& text,
                          const std::string& extra) {
    base::messageloop::post_worker_task(boost::bind(&LogManager::print_statistic_logic_thread, shared_from_this(),
                                                    level, category, text, extra));
    return 0;
}

void LogManager::print_log_logic_thread(int level, const std::string& line) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (_log != nullptr) {
        _log(level, line.c_str());
    }
}

void LogManager::print_statistic_logic_thread(int level, const std::string& category, const std::string& text,
                                              const std::string& extra) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (_statistic != nullptr) {
        _statistic(level, category.c_str(), text.c_str(), extra.c_str());
    }
}

}  // namespace engine
}  // namespace base
