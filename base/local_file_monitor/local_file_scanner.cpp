#include "base/local_file_monitor/local_file_scanner.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

#include <charconv>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"

namespace base {

using boost::property_tree::ptree;

namespace {

// Plain decimal texts are read directly; anything else takes the property tree's own
// conversion, which raises for what it cannot read.
std::int64_t read_int64(const ptree& record, const char* key) {
    const ptree& child = record.get_child(key);
    const std::string& text = child.data();
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec == std::errc() && result.ptr == end && !text.empty()) {
        return value;
    }
    return child.get_value<std::int64_t>();
}

}  // namespace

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
    // The list is copied once and shared by the posted job.
    auto list = boost::make_shared<const std::vector<ptree>>(items);
    boost::shared_ptr<LocalFileScanner> self = shared_from_this();
    messageloop::post_worker_task([self, list, callback] { self->scan_file_logic_thread(*list, callback); });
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
            const std::string& path = known.get_child("localPath").data();
            ptree current;
            if (scan_file_item(path, current) == 0 && !current.empty() && is_file_changed(known, current)) {
                changed.push_back(std::move(current));
            }
        }
        if (!callback.empty() && _running.load()) {
            callback(std::move(changed));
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
        record.push_back(std::make_pair("local_path", ptree(path)));
        record.push_back(std::make_pair("mtime", ptree(std::to_string(static_cast<std::int64_t>(st.st_mtim.tv_sec)))));
        record.push_back(std::make_pair("size", ptree(std::to_string(static_cast<std::int64_t>(st.st_size)))));
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "LocalFileScanner::scan_file_item error, msg:%s", error.what());
        record.clear();
        return 2;
    }
    return 0;
}

bool LocalFileScanner::is_file_changed(const ptree& known, const ptree& current) {
    try {
        const auto known_mtime = read_int64(known, "mtime");
        const auto known_size = read_int64(known, "size");
        const auto mtime = read_int64(current, "mtime");
        const auto size = read_int64(current, "size");
        return known_size != size || known_mtime != mtime;
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "LocalFileScanner::is_file_changed error, msg:%s", error.what());
        return false;
    }
}

}  // namespace base
