#include "merrowsdk/merrowmanager/merrow/sync_dir_info.h"

#include <boost/property_tree/ptree.hpp>

#include "base/util/ptree_json.h"
#include "merrowsdk/setting/personal_setting_manager.h"
#include "merrowsdk/utility/utility.h"

namespace merrow {
namespace util {

namespace {

constexpr char kSection[] = "SyncSetting";
constexpr char kKey[] = "ent_sync_info";

// The stored object; false when the manager is missing or its text is not an object.
bool read_table(boost::property_tree::ptree& table) {
    const auto settings = utility::get_personal_setting_manager();
    std::string text;
    if (!settings || settings->get_string(kSection, kKey, text) != 0) {
        return false;
    }
    table.clear();
    return text.empty() || base::util::read_json_bounded(text, table);
}

}  // namespace

int load_sync_dir_info(const std::string& cid, std::string& root) {
    if (cid.empty()) {
        return 0;
    }
    root.clear();
    boost::property_tree::ptree table;
    if (!read_table(table)) {
        return 2;
    }
    const auto entry = table.get_child_optional(boost::property_tree::ptree::path_type(cid, '\0'));
    if (!entry) {
        return 2;
    }
    const auto path = entry->get_optional<std::string>("local_sync_path");
    if (!path) {
        return 2;
    }
    root = *path;
    return 0;
}

int load_sync_dir_info(std::string& root) {
    root.clear();
    std::string cid;
    if (utility::get_cid(cid) != 0 || cid.empty()) {
        return 0;
    }
    return load_sync_dir_info(cid, root);
}

int persist_sync_dir_info(const std::string& root) {
    std::string cid;
    const auto settings = utility::get_personal_setting_manager();
    if (!settings || utility::get_cid(cid) != 0 || cid.empty()) {
        return 2;
    }
    boost::property_tree::ptree table;
    if (!read_table(table)) {
        table.clear();
    }
    if (root.empty()) {
        table.erase(cid);
    } else {
        table.put(boost::property_tree::ptree::path_type(cid + '\0' + "local_sync_path", '\0'), root);
    }
    if (settings->set_string(kSection, kKey, base::util::convert_ptree_to_string(table)) != 0 ||
        settings->commit_to_file() != 0) {
        return 2;
    }
    return 0;
}

bool is_sync_enabled() {
    std::string root;
    return load_sync_dir_info(root) == 0 && !root.empty();
}

}  // namespace util
}  // namespace merrow
