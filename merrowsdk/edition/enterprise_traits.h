#pragma once

// Enterprise edition (vovuvovozovo.so).
namespace merrow {
namespace edition {

constexpr bool kEnterprise = true;
constexpr const char kVersion[] = "2.3.5.1";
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

// Names the Finder-link publishers write under.
constexpr const char kRootDirKey[] = "ent_root_dir";
constexpr const char kSyncUserDirKey[] = "ent_sync_user_dir";
constexpr const char kLogStatusKey[] = "ent_log_status";
constexpr const char kSyncListKey[] = "ent_sync_list";
constexpr const char kSyncDirListKey[] = "ent_sync_dir_list";
constexpr const char kChangeEvent[] = "ent_change";
constexpr const char kChangeSyncDirEvent[] = "change_ent_sync_dir";

}  // namespace edition
}  // namespace merrow
