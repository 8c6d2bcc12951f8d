// How one incoming record merges with what is pending for its path. Each runs entirely under
// the entry mutex.
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/local_file_monitor/fsevent_flag_type.h"
#include "base/local_file_monitor/local_file_monitor.h"

namespace base {

using boost::property_tree::ptree;

namespace {

void copy_if_present(const ptree& from, ptree& to, const char* key) {
    if (auto value = from.get_optional<std::string>(key)) {
        to.put(key, *value);
    }
}

void copy_size_and_time(const ptree& from, ptree& to) {
    copy_if_present(from, to, "size");
    copy_if_present(from, to, "mtime");
}

}  // namespace

BrowserCode LocalFileMonitor::insert_add_item(const std::string& key, const RecordPtr& record) {
    if (!BASE_CHECK(record && !record->empty())) {
        return 7;
    }
    boost::mutex::scoped_lock lock(_entry_mutex);
    auto found = _entries.find(key);
    if (found != _entries.end()) {
        const std::string pending_path = found->second->get<std::string>("local_path", "");
        const std::string path = record->get<std::string>("local_path", "");
        if (pending_path != path) {
            // The same path in another letter case: the change is a rename.
            record->put("local_path_new", path);
            record->put("local_path", pending_path);
            record->put("action", static_cast<int>(FSEVENTS_ACTION_RENAME));
        }
    }
    _entries[key] = record;
    return 0;
}

BrowserCode LocalFileMonitor::insert_remove_item(const std::string& key, const RecordPtr& record) {
    boost::mutex::scoped_lock lock(_entry_mutex);
    auto found = _entries.find(key);
    if (found == _entries.end()) {
        _entries[key] = record;
        return 0;
    }
    const ptree& pending = *found->second;
    const int action = pending.get<int>("action", 0);
    switch (action) {
    case FSEVENTS_ACTION_ADD:
        _entries.erase(found);  // came and went within one dispatch
        return 0;
    case FSEVENTS_ACTION_REMOVE:
    case FSEVENTS_ACTION_MODIFY:
        found->second = record;
        return 0;
    case FSEVENTS_ACTION_RENAME: {
        auto removed = boost::make_shared<ptree>();
        removed->put("local_path", pending.get<std::string>("local_path", ""));
        removed->put("is_dir", pending.get<std::string>("is_dir", "false"));
        removed->put("action", static_cast<int>(FSEVENTS_ACTION_REMOVE));
        copy_size_and_time(pending, *removed);
        found->second = removed;
        return 0;
    }
    default:
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "unknown action type %d", action);
        return 1;
    }
}

BrowserCode LocalFileMonitor::insert_modify_item(const std::string& key, const RecordPtr& record) {
    boost::mutex::scoped_lock lock(_entry_mutex);
    auto found = _entries.find(key);
    if (found == _entries.end()) {
        _entries[key] = record;
        return 0;
    }
    const ptree& pending = *found->second;
    const int action = pending.get<int>("action", 0);
    switch (action) {
    case FSEVENTS_ACTION_ADD:
        record->put("action", static_cast<int>(FSEVENTS_ACTION_ADD));
        found->second = record;
        return 0;
    case FSEVENTS_ACTION_REMOVE:
    case FSEVENTS_ACTION_MODIFY:
        found->second = record;
        return 0;
    case FSEVENTS_ACTION_RENAME: {
        auto renamed = boost::make_shared<ptree>();
        renamed->put("local_path", pending.get<std::string>("local_path", ""));
        renamed->put("local_path_new", pending.get<std::string>("local_path_new", ""));
        renamed->put("is_dir", pending.get<std::string>("is_dir", "false"));
        renamed->put("action", static_cast<int>(FSEVENTS_ACTION_RENAME));
        copy_size_and_time(*record, *renamed);
        found->second = renamed;
        return 0;
    }
    default:
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "unknown action type %d", action);
        return 1;
    }
}

BrowserCode LocalFileMonitor::insert_rename_item(const std::string& old_key, const std::string& new_key,
                                                 const RecordPtr& record) {
    if (!BASE_CHECK(!old_key.empty() && !new_key.empty())) {
        return 7;
    }
    boost::mutex::scoped_lock lock(_entry_mutex);
    auto found = _entries.find(old_key);
    if (found == _entries.end()) {
        _entries[new_key] = record;
        return 0;
    }
    const RecordPtr pending = found->second;
    _entries.erase(found);
    const int action = pending->get<int>("action", 0);
    if (action == FSEVENTS_ACTION_ADD) {
        // Added and renamed within one dispatch: only the new name ever existed for the owner.
        auto added = boost::make_shared<ptree>();
        added->put("local_path", record->get<std::string>("local_path_new", ""));
        added->put("is_dir", record->get<std::string>("is_dir", "false"));
        added->put("action", static_cast<int>(FSEVENTS_ACTION_ADD));
        copy_size_and_time(*record, *added);
        _entries[new_key] = added;
        return 0;
    }
    if (action == FSEVENTS_ACTION_RENAME) {
        // A chain a -> b -> c is one rename a -> c; a -> b -> a leaves a modified file.
        const std::string first = pending->get<std::string>("local_path", "");
        const std::string last = record->get<std::string>("local_path_new", "");
        auto chained = boost::make_shared<ptree>();
        chained->put("local_path", first == last ? last : first);
        chained->put("local_path_new", first == last ? std::string() : last);
        chained->put("is_dir", record->get<std::string>("is_dir", "false"));
        chained->put("action", static_cast<int>(first == last ? FSEVENTS_ACTION_MODIFY : FSEVENTS_ACTION_RENAME));
        copy_size_and_time(*record, *chained);
        _entries[new_key] = chained;
        return 0;
    }
    _entries[new_key] = record;
    return 0;
}

}  // namespace base
