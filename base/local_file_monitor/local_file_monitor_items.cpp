// Reading raw batches into the pending table, and the folder walks behind expansion and
// rescans.
#include "base/local_file_monitor/local_file_monitor.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <exception>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/local_file_monitor/fsevent_flag_type.h"
#include "base/util/string_helpers.h"

namespace base {

using boost::property_tree::ptree;

BrowserCode LocalFileMonitor::parse_file_change_items(const ptree& batch) {
    try {
        const ptree& items = batch.get_child("file_items");
        RecordPtr held;
        for (const auto& child : items) {
            const ptree& record = child.second;
            const int action = record.get<int>("action");
            if (action == FSEVENTS_ACTION_RENAME) {
                held = boost::make_shared<ptree>(record);
                continue;
            }
            if (held && action == FSEVENTS_ACTION_RENAMED_NEW) {
                held->put("local_path_new", record.get<std::string>("local_path"));
                held->put("is_dir", record.get<std::string>("is_dir"));
                held->put("size", record.get<std::string>("size"));
                held->put("mtime", record.get<std::string>("mtime"));
                insert_sync_file_item(held);
                held.reset();
                continue;
            }
            if (held) {
                insert_sync_file_item(held);
                held.reset();
            }
            insert_sync_file_item(boost::make_shared<ptree>(record));
        }
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "LocalFileMonitor::parse_file_change_itemsexception %s", error.what());
        return 2;
    }
    return 0;
}

BrowserCode LocalFileMonitor::insert_sync_file_item(const RecordPtr& record) {
    if (!BASE_CHECK(record && !record->empty())) {
        return 7;
    }
    std::vector<RecordPtr> work{record};
    try {
        const bool is_dir = record->get<bool>("is_dir");
        const int action = record->get<int>("action");
        const std::string path = record->get<std::string>("local_path");
        if (record->get<bool>("must_rescan", false)) {
            append_rescan_items(path, work);
        } else if (action == FSEVENTS_ACTION_ADD && is_dir && expand_dir_items()) {
            std::vector<FileItem> found;
            get_child_items(path, found);
            for (const FileItem& item : found) {
                work.push_back(boost::make_shared<ptree>(property_tree_from_fileitem(item)));
            }
        }
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "parse file change item failed: %s", error.what());
        return 1;
    }
    for (const RecordPtr& item : work) {
        int action = 0;
        std::string path;
        std::string new_path;
        try {
            item->get<bool>("is_dir");
            action = item->get<int>("action");
            path = item->get<std::string>("local_path");
            new_path = item->get<std::string>("local_path_new");
        } catch (const std::exception& error) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "parse file change item failed: %s", error.what());
            continue;
        }
        if (is_file_should_ignore(path, action)) {
            internal_log(LOG_DETAIL, BASE_LOG_TAGS, "file event ignored, path %s, action %d", path.c_str(), action);
            continue;
        }
        const std::string key = util::to_lower_utf8(path);
        switch (action) {
        case FSEVENTS_ACTION_ADD:
            insert_add_item(key, item);
            break;
        case FSEVENTS_ACTION_REMOVE:
            insert_remove_item(key, item);
            break;
        case FSEVENTS_ACTION_MODIFY:
            insert_modify_item(key, item);
            break;
        case FSEVENTS_ACTION_RENAME:
            insert_rename_item(key, util::to_lower_utf8(new_path), item);
            break;
        default:
            BASE_CHECK(false);
            break;
        }
    }
    return 0;
}

bool LocalFileMonitor::is_file_should_ignore(const std::string&, int) {
    return false;
}

void LocalFileMonitor::get_child_items(const std::string& folder, std::vector<FileItem>& items) {
    std::vector<std::string> stack{folder};
    while (!stack.empty()) {
        const std::string dir = std::move(stack.back());
        stack.pop_back();
        DIR* handle = ::opendir(dir.c_str());
        if (handle == nullptr) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "LocalFileMonitor::walk_dir failed, path %s", dir.c_str());
            continue;
        }
        while (const struct dirent* entry = ::readdir(handle)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
                continue;
            }
            FileItem item;
            item.path = dir + "/" + entry->d_name;
            struct stat st;
            if (::lstat(item.path.c_str(), &st) != 0) {
                continue;  // gone since it was listed
            }
            if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
                continue;
            }
            item.is_dir = S_ISDIR(st.st_mode);
            item.size = item.is_dir ? 0 : static_cast<std::int64_t>(st.st_size);
            item.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
            if (is_file_should_ignore(item.path, FSEVENTS_ACTION_ADD)) {
                internal_log(LOG_DETAIL, BASE_LOG_TAGS, "file event ignored, path %s, action %d", item.path.c_str(),
                             static_cast<int>(FSEVENTS_ACTION_ADD));
                continue;
            }
            if (item.is_dir) {
                stack.push_back(item.path);
            }
            items.push_back(std::move(item));
        }
        ::closedir(handle);
    }
}

ptree LocalFileMonitor::property_tree_from_fileitem(const FileItem& item) {
    ptree record;
    try {
        record.put("local_path", item.path);
        record.put("local_path_new", item.new_path);
        record.put("is_dir", item.is_dir);
        record.put("action", static_cast<int>(FSEVENTS_ACTION_ADD));
        record.put("size", item.size);
        record.put("mtime", item.mtime);
        record.put("from_renamed", true);
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "generate ptree failed, errmsg %s", error.what());
    }
    return record;
}

void LocalFileMonitor::append_rescan_items(const std::string& folder, std::vector<RecordPtr>& work) {
    // Changes below the folder were lost: everything there now is reported as modified, and
    // the folder's own record keeps its "must_rescan" mark for owners that keep their own
    // lists (removals can only be found against those).
    std::vector<FileItem> found;
    get_child_items(folder, found);
    for (const FileItem& item : found) {
        auto record = boost::make_shared<ptree>(property_tree_from_fileitem(item));
        record->put("action", static_cast<int>(FSEVENTS_ACTION_MODIFY));
        record->put("from_renamed", false);
        work.push_back(record);
    }
}

}  // namespace base
