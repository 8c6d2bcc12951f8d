#pragma once

// Enterprise edition (vovuvovozovo.so).
namespace merrow {
namespace edition {

constexpr bool kEnterprise = true;
constexpr const char kLibraryName[] = "vovuvovozovo.so";

// Finder link: what the link object answers, forwards and observes.
constexpr const char* kSupportedKeys[] = {"ent_log_status", "ent_sync_user_dir", "ent_root_dir", "ent_sync_list",
                                          "ent_sync_dir_list", "heart_beat", "ent_change", "history",
                                          "error_reason", "move_to_sync"};
constexpr const char* kWritableKeys[] = {"ent_log_status", "ent_sync_user_dir", "ent_root_dir", "ent_sync_list",
                                         "ent_sync_dir_list", "heart_beat", "sync_dir_blacklist", "ent_sync_enable"};
constexpr const char* kReadableKeys[] = {"ent_log_status", "ent_sync_user_dir", "ent_root_dir",
                                         "ent_sync_list", "ent_sync_dir_list", "heart_beat"};
constexpr const char* kObserverEvents[] = {"ent_change", "change_ent_sync_dir", "history", "error_reason",
                                           "move_to_sync", "add_blacklist_dir", "delete_blacklist_dir"};
// Entries the observer table starts with (empty observers).
constexpr const char* kInitialObservers[] = {"ent_change", "history", "error_reason", "change_ent_sync_dir",
                                             "move_to_sync"};

}  // namespace edition
}  // namespace merrow
