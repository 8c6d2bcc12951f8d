#include "base/local_file_monitor/read_local_changes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/local_file_monitor/fs_stream_service.h"
#include "base/local_file_monitor/fsevent_flag_type.h"

namespace base {
namespace fse = platform::fsevents;
using boost::property_tree::ptree;

// The single-precision 0.01 widened, as the stream has always been created with.
const double ReadLocalChanges::kLatencySeconds = static_cast<double>(0.01f);

namespace {

bool path_exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

ptree make_record(const std::string& path, bool is_dir, int action, bool from_renamed) {
    ptree record;
    record.put("local_path", path);
    record.put("local_path_new", "");
    record.put("is_dir", is_dir);
    record.put("action", action);
    record.put("from_renamed", from_renamed);
    if (action != FSEVENTS_ACTION_REMOVE) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) {
            record.put("size", static_cast<long long>(st.st_size));
            record.put("mtime", static_cast<long long>(st.st_mtim.tv_sec));
        } else {
            record.put("size", 0);
            record.put("mtime", 0);
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "stat failed with errno %d", errno);
        }
    }
    return record;
}

void push_record(ptree& list, const std::string& path, bool is_dir, int action, bool from_renamed,
                 bool must_rescan = false) {
    try {
        ptree record = make_record(path, is_dir, action, from_renamed);
        if (must_rescan) {
            record.put("must_rescan", true);
        }
        list.push_back(std::make_pair(std::string(), record));
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "generate ptree failed, errmsg %s", error.what());
        dump_sync_file_item(action, path, std::string(), is_dir);
    }
}

// The records of one event, by the flag table's rows in order.
void append_event(ptree& list, const fse::Event& event) {
    std::uint32_t flags = event.flags;
    const bool is_dir = (flags & fse::kItemIsDir) != 0;
    if (flags & fse::kMustScanSubDirs) {
        // Changes below this folder were lost: tell the receiver to look at it again
        // instead of leaving it to miss them until some later full scan.
        internal_log(LOG_WARNING, BASE_LOG_TAGS, "changes lost below %s, rescan needed", event.path.c_str());
        push_record(list, event.path, true, FSEVENTS_ACTION_MODIFY, false, true);
    }
    for (const FSEventFlagType& row : g_event_flags) {
        if ((flags & row.mask) == 0) {
            continue;
        }
        int action = row.action;
        bool from_renamed = false;
        if (action == FSEVENTS_ACTION_RENAME) {
            from_renamed = true;
            if (flags & fse::kItemCreated) {
                internal_log(LOG_WARNING, BASE_LOG_TAGS, "find added flag with renamed path, ignore..");
                flags &= ~fse::kItemCreated;
            }
            if (flags & fse::kItemRemoved) {
                internal_log(LOG_WARNING, BASE_LOG_TAGS, "find removed flag with renamed path, ignore..");
                flags &= ~fse::kItemRemoved;
            }
            action = path_exists(event.path) ? FSEVENTS_ACTION_ADD : FSEVENTS_ACTION_REMOVE;
        }
        if (action == FSEVENTS_ACTION_ADD && (flags & fse::kItemRemoved)) {
            if (!path_exists(event.path)) {
                internal_log(LOG_WARNING, BASE_LOG_TAGS, "find add & remove flag appears together, ignoring add");
                flags &= ~fse::kItemCreated;
                continue;
            }
            internal_log(LOG_WARNING, BASE_LOG_TAGS, "find add & remove flag appears together, ignoring remove");
            flags &= ~fse::kItemRemoved;
        }
        if (action == FSEVENTS_ACTION_REMOVE && (flags & fse::kItemModified)) {
            internal_log(LOG_WARNING, BASE_LOG_TAGS, "find modify flag with removed path, ignoring");
            flags &= ~fse::kItemModified;
        }
        push_record(list, event.path, is_dir, action, from_renamed);
    }
}

}  // namespace

ReadLocalChanges::ReadLocalChanges(fse::EventStreamFactory factory)
    : _factory(factory ? std::move(factory) : fse::EventStreamFactory(&fse::make_event_stream)),
      _service(boost::make_shared<FSStreamService>()) {}

ReadLocalChanges::~ReadLocalChanges() {
    // The owner stops first; this only makes sure no delivery outlives the reader.
    _service->stop();
}

BrowserCode ReadLocalChanges::start(const std::string& folder_path, const LocalChangesCallback& callback) {
    if (_running) {
        internal_log(LOG_WARNING, BASE_LOG_TAGS, "FSEventsEngine already running");
        return 2;
    }
    if (!BASE_CHECK(!folder_path.empty() && !callback.empty())) {
        return 7;
    }
    _folder_path = folder_path;
    _callback = callback;
    std::unique_ptr<fse::EventStream> stream = _factory();
    const int error = _service->start(std::move(stream), folder_path, kLatencySeconds,
                                      [this](const std::vector<fse::Event>& events) { on_read_changes_complete(events); });
    if (error == 7) {
        return 7;
    }
    if (error == EAGAIN) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "create worker thread failed, errno %d", error);
        return 6;
    }
    if (error != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "open %s failed, error %d", folder_path.c_str(), error);
        return 1;
    }
    _running = true;
    return 0;
}

BrowserCode ReadLocalChanges::stop() {
    _service->stop();
    if (_running) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "stopping event stream...");
    }
    _running = false;
    return 0;
}

boost::shared_ptr<ptree> ReadLocalChanges::make_batch(const std::vector<fse::Event>& events) {
    auto root = boost::make_shared<ptree>();
    ptree list;
    for (const fse::Event& event : events) {
        append_event(list, event);
    }
    root->add_child("file_items", list);
    return root;
}

void ReadLocalChanges::on_read_changes_complete(const std::vector<fse::Event>& events) {
    file_changed_cb(make_batch(events));
}

void ReadLocalChanges::file_changed_cb(const boost::shared_ptr<ptree>& batch) {
    if (!_callback.empty()) {
        _callback(batch);
    }
}

}  // namespace base
