#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/browser_code.h"

namespace base {
namespace util {

// Verdicts of check_local_sync_path_valid.
constexpr int32_t kSyncPathInvalid = 1000027;
constexpr int32_t kSyncPathSameAsCurrent = 1000032;
constexpr int32_t kSyncPathInsideCurrent = 1000033;
constexpr int32_t kSyncPathNotWritable = 1000034;

BrowserCode get_personal_sync_dir(std::string& folder);
BrowserCode get_lirrabrowser_personal_sync_dir(std::string& folder);
BrowserCode set_personal_sync_dir(const std::string& folder);
BrowserCode load_personal_sync_dir_info(std::string& folder);
BrowserCode get_enterprise_sync_dir(std::map<std::string, std::string>& folders);
BrowserCode load_ent_sync_dir_info(const std::string& space_id, std::string& folder);
BrowserCode get_personal_remote_transfer_dir(std::string& folder);
BrowserCode get_enterprise_last_sync_status(std::map<std::string, int32_t>& states);
BrowserCode set_personal_sync_ent_last_status(std::string space_id, int32_t state);

bool valid_sync_dir(std::string folder, const std::string& space_id, const std::map<std::string, std::string>& folders);
bool is_sync_dir_overlap(const std::string& first, std::string second);
std::string process_symlink_path(std::string path);
BrowserCode check_system_case_sensitive(const std::string& folder, bool& sensitive);
BrowserCode check_local_sync_path_valid(const std::string& current, const std::string& proposed, int32_t& verdict);
BrowserCode entprise_path_relation_transform(std::string& server_path);
bool has_special_character(const std::string& path);
BrowserCode set_prestart_param(bool flag);

}  // namespace util
}  // namespace base
