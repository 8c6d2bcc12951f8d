#include "base/util/sync_folder.h"

#include <ctime>
#include <filesystem>
#include <vector>

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/kernel_services.h"
#include "base/platform/platform_paths.h"
#include "base/util/ptree_json.h"
#include "base/util/setting_accessors.h"
#include "base/util/string_helpers.h"

namespace base {
namespace util {

namespace {

namespace fs = std::filesystem;
using boost::property_tree::ptree;

const char kSection[] = "SyncSetting";
const char kPathKey[] = "local_sync_path";
const char kStatusKey[] = "sync_last_status";

// Reads a JSON record's "local_sync_path" into `folder` when it is there.
template <typename Reader>
BrowserCode read_path_record(Reader reader, const char* key, std::string& folder) {
    std::string text;
    const int code = reader(kSection, key, text, false);
    if (code != 0) return code;
    if (text.empty()) return 0;
    const ptree tree = convert_string_to_ptree(text);
    if (const auto path = tree.get_optional<std::string>(kPathKey)) folder = *path;
    return 0;
}

void trim_trailing_slashes(std::string& text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
}

}  // namespace

BrowserCode get_personal_sync_dir(std::string& folder) {
    return read_path_record(
        [](const std::string& s, const std::string& k, std::string& v, bool d) {
            return get_personal_setting_value_by_key(s, k, v, d);
        },
        "sync_info", folder);
}

BrowserCode get_lirrabrowser_personal_sync_dir(std::string& folder) {
    return read_path_record(
        [](const std::string& s, const std::string& k, std::string& v, bool d) {
            return get_personal_setting_value_by_key(s, k, v, d);
        },
        "lirrabrowser_sync_info", folder);
}

BrowserCode set_personal_sync_dir(const std::string& folder) {
    ptree tree;
    tree.put(kPathKey, folder);
    return set_personal_setting_value_by_key(kSection, "lirrabrowser_sync_info", tree);
}

BrowserCode load_personal_sync_dir_info(std::string& folder) {
    ptree tree;
    if (get_personal_setting_value_by_key(kSection, "sync_info", tree) != 0 || tree.empty()) return 0;
    const auto path = tree.get_optional<std::string>(kPathKey);
    if (!path) return 2;
    folder = process_symlink_path(*path);
    return 0;
}

BrowserCode get_enterprise_sync_dir(std::map<std::string, std::string>& folders) {
    try {
        ptree tree;
        const int code = get_personal_setting_value_by_key(kSection, "ent_sync_info", tree);
        if (!BASE_CHECK(code == 0)) return code;
        for (const auto& member : tree) {
            if (const auto path = member.second.get_optional<std::string>(kPathKey)) folders[member.first] = *path;
        }
        return 0;
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_enterprise_sync_direxception %s", error.what());
        return 2;
    }
}

BrowserCode load_ent_sync_dir_info(const std::string& space_id, std::string& folder) {
    if (space_id.empty()) return 0;
    try {
        ptree tree;
        if (get_personal_setting_value_by_key(kSection, "ent_sync_info", tree) != 0) return 2;
        const auto member = tree.get_child_optional(ptree::path_type(space_id, '\0'));
        if (!member) return 2;
        const auto path = member->get_optional<std::string>(kPathKey);
        if (!path) return 2;
        folder = *path;
        return 0;
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "load_ent_sync_dir_infoexception %s", error.what());
        return 2;
    }
}

BrowserCode get_personal_remote_transfer_dir(std::string& folder) {
    std::string value;
    get_app_setting_value_by_key("local_info", "quicklyTransPath", value);
    if (value.empty()) value = platform::get_app_remote_download_dir();
    folder = value + "/";
    return 0;
}

BrowserCode get_enterprise_last_sync_status(std::map<std::string, int32_t>& states) {
    try {
        ptree tree;
        const int code = get_personal_setting_value_by_key(kSection, "ent_sync_last_status", tree);
        if (!BASE_CHECK(code == 0)) return code;
        // Convert everything first so a bad member leaves the map as it was.
        std::map<std::string, int32_t> found;
        for (const auto& member : tree) {
            if (const auto state = member.second.get_child_optional(kStatusKey)) {
                found[member.first] = boost::lexical_cast<int32_t>(state->get_value<std::string>());
            }
        }
        for (const auto& entry : found) states[entry.first] = entry.second;
        return 0;
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_enterprise_last_sync_statusexception %s", error.what());
        return 2;
    }
}

BrowserCode set_personal_sync_ent_last_status(std::string space_id, int32_t state) {
    if (space_id.empty()) return 2;
    ptree tree;
    if (get_personal_setting_value_by_key(kSection, "ent_sync_last_status", tree) != 0) tree.clear();
    ptree entry;
    entry.put(kStatusKey, state);
    // A space id is one key, never a dotted path.
    const ptree::path_type key(space_id, '\0');
    tree.erase(space_id);
    tree.put_child(key, entry);
    if (set_personal_setting_value_by_key(kSection, "ent_sync_last_status", tree) != 0) return 2;
    save_personal_setting_data();
    return 0;
}

bool is_sync_dir_overlap(const std::string& first, std::string second) {
    if (second.empty()) return false;
    trim_trailing_slashes(second);
    if (first == second) return true;
    if (first.size() > second.size() && first.compare(0, second.size(), second) == 0 && first[second.size()] == '/')
        return true;
    if (second.size() > first.size() && second.compare(0, first.size(), first) == 0 && second[first.size()] == '/')
        return true;
    return false;
}

bool valid_sync_dir(std::string folder, const std::string& space_id, const std::map<std::string, std::string>& folders) {
    trim_trailing_slashes(folder);
    for (const auto& entry : folders) {
        if (entry.first == space_id) continue;
        if (is_sync_dir_overlap(folder, entry.second)) return false;
    }
    return true;
}

std::string process_symlink_path(std::string path) {
    if (!BASE_CHECK(!path.empty())) return std::string();
    std::error_code ec;
    const fs::path resolved = fs::canonical(fs::absolute(path, ec), ec);
    if (ec) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "process_symlink_path exception[%s]", ec.message().c_str());
        return path;
    }
    return resolved.string();
}

BrowserCode check_system_case_sensitive(const std::string& folder, bool& sensitive) {
    sensitive = false;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char date[16] = {0};
    if (!BASE_CHECK(now != static_cast<std::time_t>(-1) && localtime_r(&now, &local) != nullptr &&
                    std::strftime(date, sizeof(date), "%Y%m%d", &local) > 0)) {
        return 1;
    }
    const std::string added = std::string(".cache") + "/" + date + "/" + "SensitiveCheck";
    const std::string probe = folder + "/" + added;
    std::error_code ec;
    // The folders this call makes, innermost last; only these are removed afterwards.
    std::vector<fs::path> made;
    for (fs::path step = probe; !step.empty() && !fs::exists(step, ec) && !ec; step = step.parent_path()) {
        made.push_back(step);
        if (step == step.parent_path()) break;
    }
    bool result = false;
    if (!ec) {
        for (auto it = made.rbegin(); it != made.rend() && !ec; ++it) fs::create_directory(*it, ec);
    }
    if (!ec) {
        // Only the probe's own part is lower-cased: the folder's own path may cross other
        // volumes whose case rules say nothing about this one.
        const bool exists_lower = fs::exists(folder + "/" + to_lower_utf8(added), ec);
        if (!ec) result = !exists_lower;
    }
    std::error_code cleanup;
    for (const fs::path& step : made) {
        fs::remove(step, cleanup);
        if (cleanup && !ec) ec = cleanup;
    }
    if (ec) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "check_system_case_sensitive error %s", ec.message().c_str());
        return 2;
    }
    sensitive = result;
    return 0;
}

BrowserCode check_local_sync_path_valid(const std::string& current, const std::string& proposed, int32_t& verdict) {
    if (!BASE_CHECK(!proposed.empty())) return 2;
    verdict = 0;
    if (proposed[0] == '/') {
        const std::string current_lower = to_lower_utf8(current);
        const std::string proposed_lower = to_lower_utf8(proposed);
        if (!current_lower.empty() && current_lower == proposed_lower) {
            verdict = kSyncPathSameAsCurrent;
            return 0;
        }
        bool denied = false;
        platform::is_access_denied(proposed, denied);
        if (denied) {
            verdict = kSyncPathNotWritable;
            return 0;
        }
        if (!current_lower.empty() && proposed_lower.size() > current_lower.size() &&
            proposed_lower.compare(0, current_lower.size(), current_lower) == 0 &&
            proposed_lower[current_lower.size()] == '/') {
            verdict = kSyncPathInsideCurrent;
        }
    } else {
        verdict = kSyncPathInvalid;
    }
    if (proposed.find(".cache") != std::string::npos) verdict = kSyncPathInvalid;
    return 0;
}

BrowserCode entprise_path_relation_transform(std::string& server_path) {
    static const std::pair<std::string, std::string> prefixes[] = {{"/_zdx_.appdata/ent/personal/", "~p"},
                                                                   {"/_zdx_.appdata/ent/sharedir/", "~s"}};
    for (const auto& [prefix, shortened] : prefixes) {
        if (server_path.size() >= prefix.size() + 1 && server_path.compare(0, prefix.size(), prefix) == 0) {
            const size_t slash = server_path.find('/', prefix.size());
            if (slash != std::string::npos) server_path = shortened + server_path.substr(slash);
            return 0;
        }
    }
    return 0;
}

bool has_special_character(const std::string& path) {
    if (path.empty()) return false;
    for (const std::string& component : split_string(path, '/')) {
        if (component.find_first_of("/\\:*?\"<>|") != std::string::npos) return true;
    }
    return false;
}

BrowserCode set_prestart_param(bool flag) {
    if (auto adapter = kernel::get_ent_sync_adapter()) adapter->set_prestart_param(flag);
    return 0;
}

}  // namespace util
}  // namespace base
