#pragma once

#include <string>

// The stored local sync root of each space: per-user setting "SyncSetting"/"ent_sync_info", a
// JSON object keyed by space id whose entries hold "local_sync_path".
namespace merrow {
namespace util {

// The root of the current space; out emptied first. 2 when the setting cannot be read or holds
// no entry or path for the space; 0 with an empty root when no space id is known.
int load_sync_dir_info(std::string& root);
// The same for the given space; an empty id leaves out untouched.
int load_sync_dir_info(const std::string& cid, std::string& root);
// Stores the root of the current space (an empty root removes the entry) and commits the
// per-user settings; 2 without a space id or when storing fails.
int persist_sync_dir_info(const std::string& root);
// True when a local sync root is configured.
bool is_sync_enabled();

}  // namespace util
}  // namespace merrow
