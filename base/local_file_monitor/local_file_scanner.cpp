#include "base/local_file_monitor/local_file_scanner.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

#include <boost/bind/bind.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"

namespace base {

using boost::property_tree::ptree;

BrowserCode LocalFileScanner::start(const std::vector<ptree>& items, const LocalFileScanCallback& callback) {
    if (_running.load()) {
        return 2;
    }
    if (!BASE_CHECK(!items.empty())) {
        return 7;
    }
    // A job posted without loops would be dropped and leave the scanner busy for good.
    if (!messageloop::message_loop_manager()) {
        return 5;
    }
    bool expected = false;
    if (!_running.compare_exchange_strong(expected, true)) {
        return 2;
    }
    messageloop::post_worker_task(
        boost::bind(&LocalFileScanner::scan_file_logic_thread, shared_from_this(), items, callback));
    return 0;
}

BrowserCode LocalFileScanner::stop() {
    _running = false;
    return 0;
}

BrowserCode LocalFileScanner::scan_file_logic_thread(const std::vector<ptree>& items,
                                                     const LocalFileScanCallback& callback) {
    if (!BASE_CHECK(!items.empty())) {
        _running = false;
        return 7;
    }
    if (!_running.load()) {
        return 0;
    }
    try {
        std::vector<ptree> changed;
        for (const ptree& known : items) {
            const std::string path = known.get<std::string>("localPath");
            ptree current;
            if (scan_file_item(path, current) == 0 && !current.empty() && is_file_changed(known, current)) {
                changed.push_back(std::move(current));
            }
        }
        if (!callback.empty() && _running.load()) {
            callback(changed);
        }
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "LocalFileScanner::scan_file_logic_thread error, msg:%s", error.what());
        _running = false;
        return 2;
    }
    _running = false;
    return 0;
}

BrowserCode LocalFileScanner::scan_file_item(const std::string& path, ptree& record) {
    if (!BASE_CHECK(!path.empty())) {
        return 7;
    }
    // One status read gives size and time together, so a file that goes away in the middle
    // of the pass is simply missing rather than half read.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::printf("file not exist: %s\n", path.c_str());
        return 0;
    }
    try {
        record.put("local_path", path);
        record.put("mtime", static_cast<std::int64_t>(st.st_mtim.tv_sec));
        record.put("size", static_cast<std::int64_t>(st.st_size));
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "LocalFileScanner::scan_file_item error, msg:%s", error.what());
        record.clear();
        return 2;
    }
    return 0;
}

bool LocalFileScanner::is_file_changed(const ptree& known, const ptree& current) {
    try {
        const auto known_mtime = known.get<std::int64_t>("mtime");
        const auto known_size = known.get<std::int64_t>("size");
        const auto mtime = current.get<std::int64_t>("mtime");
        const auto size = current.get<std::int64_t>("size");
        return known_size != size || known_mtime != mtime;
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "LocalFileScanner::is_file_changed error, msg:%s", error.what());
        return false;
    }
}

}  // namespace base
