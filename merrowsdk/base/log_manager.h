#pragma once

#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "merrowsdk/base/internal_log.h"

namespace base {
inline namespace engine {

// Keeps the host's log and statistics callbacks and calls them on the worker loop, one at a
// time with the mutex held, so clearing them waits for a call in progress.
class LogManager : public boost::enable_shared_from_this<LogManager> {
public:
    LogManager() = default;
    ~LogManager();

    int initialize(const char*) { return 0; }
    int uninitialize();
    int set_log_callback(SyncLogCallback log, SyncStatisticCallback statistic);
    int log(int level, const std::string& line);
    int statistic(int level, const std::string& category, const std::string& text, const std::string& extra);
    void print_log_logic_thread(int level, const std::string& line);
    void print_statistic_logic_thread(int level, const std::string& category, const std::string& text,
                                      const std::string& extra);

private:
    boost::recursive_mutex _mutex;
    SyncLogCallback _log = nullptr;
    SyncStatisticCallback _statistic = nullptr;
};

}  // namespace engine
}  // namespace base
