// The sync engine's state of listed workspace items, completed with the items it did not
// report and raised to the host as common event 7.
#include "quayforge/filelist/personal/personal_file_list_manager.h"

#include <map>

#include <boost/bind/bind.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/common_event.h"
#include "base/internal_log.h"
#include "base/util/ptree_json.h"
#include "quayforge/utility/peer_managers.h"

namespace filelist {

namespace {

constexpr int kSyncStatusEvent = 7;
constexpr int kBlacklisted = 4;

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

BrowserCode PersonalFileListManager::append_sync_info(const std::string&, FileItems&) { return 0; }

BrowserCode PersonalFileListManager::get_files_sync_status_disk_thread(std::string path, FileItems items, bool flag) {
    if (!BASE_CHECK(!path.empty())) return 7;
    const auto engine = utility::peers::get_merrow_manager();
    if (!BASE_CHECK(engine)) return 5;
    long long cookie = -1;
    using namespace boost::placeholders;
    // The engine may answer before it returns: the table stays locked until the query is in
    // it, so the answer's job waits for it instead of finding nothing.
    boost::recursive_mutex::scoped_lock lock(_files_sync_status_mutex);
    const BrowserCode code = engine->get_files_items_sync_status(
        path, flag, &cookie, boost::bind(&FileListManager::on_files_sync_status_return, shared_from_this(), _1, _2, _3));
    if (code != 0) return code;
    _files_sync_status_items[cookie] = FileListSyncStatusItem{path, std::move(items)};
    return 0;
}

BrowserCode PersonalFileListManager::process_files_sync_status_return_logic_thread(
    long long cookie, int error, std::vector<boost::shared_ptr<boost::property_tree::ptree>> statuses) {
    if (error != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "process_files_sync_status_return_logic_thread cookie = %lld error=%d",
                     cookie, error);
        return 2;
    }
    FileListSyncStatusItem pending;
    {
        boost::recursive_mutex::scoped_lock lock(_files_sync_status_mutex);
        const auto found = _files_sync_status_items.find(cookie);
        if (!BASE_CHECK(found != _files_sync_status_items.end())) return 2;
        pending = std::move(found->second);
        _files_sync_status_items.erase(found);
    }
    const std::string folder = pending.path + "/";
    const auto engine = utility::peers::get_merrow_manager();
    const bool enabled = engine && engine->is_sync_enabled();
    const auto blacklisted = [&](const std::string& path) {
        bool in_list = false;
        if (engine) (void)engine->is_file_in_sync_dir_blacklist(path, in_list);
        return in_list;
    };
    boost::property_tree::ptree list;
    std::map<std::string, bool> reported;
    for (const auto& status : statuses) {
        if (!BASE_CHECK(status && status->count("server_path") != 0)) return 2;
        boost::property_tree::ptree record = *status;
        const std::string full = folder + record.get<std::string>("server_path");
        record.put("server_path", full);
        if (!BASE_CHECK(record.count("sync_state") != 0)) return 2;
        std::string type = record.get<std::string>("sync_state");
        if (engine) type = !enabled ? "0" : (blacklisted(full) ? std::to_string(kBlacklisted) : type);
        record.put("type", type);
        reported[lower_ascii(full)] = true;
        list.push_back(std::make_pair("", record));
    }
    for (const auto& item : pending.items) {
        if (!BASE_CHECK(item.count("server_path") != 0)) return 2;
        const std::string lower = lower_ascii(item.get<std::string>("server_path"));
        if (reported.count(lower) != 0) continue;
        boost::property_tree::ptree record;
        record.put("type", engine && enabled && blacklisted(lower) ? kBlacklisted : 0);
        record.put("server_path", lower);
        list.push_back(std::make_pair("", record));
    }
    if (list.empty()) return 0;
    boost::property_tree::ptree root;
    root.add_child("list", list);
    (void)base::raise_common_event(kSyncStatusEvent, base::util::convert_ptree_to_string(root));
    return 0;
}

}  // namespace filelist
