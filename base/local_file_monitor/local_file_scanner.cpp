#include "base/local_file_monitor/local_file_scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>
#include <utility>

#include <charconv>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"

namespace base {

using boost::property_tree::ptree;

namespace {

// The key's child without building a property-tree path; a missing key raises as get_child does.
const ptree& child_of(const ptree& record, const char* key) {
    const auto found = record.find(key);
    return found != record.not_found() ? found->second : record.get_child(key);
}

// Plain decimal texts are read directly; anything else takes the property tree's own
// conversion, which raises for what it cannot read.
std::int64_t read_int64(const ptree& record, const char* key) {
    const ptree& child = child_of(record, key);
    const std::string& text = child.data();
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec == std::errc() && result.ptr == end && !text.empty()) {
        return value;
    }
    return child.get_value<std::int64_t>();
}

std::string_view parent_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view() : std::string_view(path.data(), slash + 1);
}

// Size, time and type only: one statx, following links as stat does.
bool stat_path(int folder, const char* name, struct statx& st) {
    return ::statx(folder, name, AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_MTIME | STATX_SIZE, &st) == 0;
}

// The folder of the current run of files, so each of them is read by its name alone.
class FolderHandle {
public:
    FolderHandle() = default;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() { close(); }

    bool holds(std::string_view parent) const { return _fd >= 0 && parent == _parent; }

    bool stat(const std::string& path, std::string_view parent, struct statx& st) {
        if (!holds(parent)) {
            close();
            _parent.assign(parent);
            _fd = parent.empty() ? -1 : ::open(_parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        if (_fd < 0) {
            return stat_path(AT_FDCWD, path.c_str(), st);
        }
        return stat_path(_fd, path.c_str() + parent.size(), st);
    }

private:
    void close() {
        if (_fd >= 0) {
            ::close(_fd);
        }
        _fd = -1;
    }
    int _fd = -1;
    std::string _parent;
};

bool is_changed(const ptree& known, std::int64_t mtime, std::int64_t size) {
    try {
        // Both are read first: a record missing either counts as unchanged.
        const auto known_mtime = read_int64(known, "mtime");
        const auto known_size = read_int64(known, "size");
        return known_size != size || known_mtime != mtime;
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "LocalFileScanner::is_file_changed error, msg:%s", error.what());
        return false;
    }
}

void fill_record(const std::string& path, std::int64_t mtime, std::int64_t size, ptree& record) {
    record.push_back(std::make_pair("local_path", ptree(path)));
    record.push_back(std::make_pair("mtime", ptree(std::to_string(mtime))));
    record.push_back(std::make_pair("size", ptree(std::to_string(size))));
}

}  // namespace

BrowserCode LocalFileScanner::start(std::vector<ptree> items, const LocalFileScanCallback& callback) {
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
    // The list is handed to the posted job without a copy.
    auto list = boost::make_shared<const std::vector<ptree>>(std::move(items));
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
        FolderHandle folder;
        const std::size_t count = items.size();
        for (std::size_t i = 0; i < count; ++i) {
            const ptree& known = items[i];
            const std::string& path = child_of(known, "localPath").data();
            // A folder is opened once for a run of its files; a lone file is read by its path.
            const std::string_view parent = parent_of(path);
            const bool run = folder.holds(parent) ||
                             (i + 1 < count && parent_of(child_of(items[i + 1], "localPath").data()) == parent);
            struct statx st;
            const bool found = run ? folder.stat(path, parent, st) : stat_path(AT_FDCWD, path.c_str(), st);
            if (!found || !S_ISREG(st.stx_mode)) {
                if (!path.empty()) {
                    std::printf("file not exist: %s\n", path.c_str());
                }
                continue;
            }
            const auto mtime = static_cast<std::int64_t>(st.stx_mtime.tv_sec);
            const auto size = static_cast<std::int64_t>(st.stx_size);
            if (is_changed(known, mtime, size)) {
                ptree current;
                fill_record(path, mtime, size, current);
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
    struct statx st;
    if (!stat_path(AT_FDCWD, path.c_str(), st) || !S_ISREG(st.stx_mode)) {
        std::printf("file not exist: %s\n", path.c_str());
        return 0;
    }
    try {
        fill_record(path, static_cast<std::int64_t>(st.stx_mtime.tv_sec), static_cast<std::int64_t>(st.stx_size),
                    record);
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
