#pragma once

// Personal edition (libmerrow.so): no enterprise names anywhere.
namespace merrow {
namespace edition {

constexpr bool kEnterprise = false;
constexpr const char kVersion[] = "1.1.0.40";
constexpr const char kLibraryName[] = "libmerrow.so";

// Finder link: what the link object answers, forwards and observes.
constexpr const char* kSupportedKeys[] = {"log_status", "sync_user_dir", "root_dir", "sync_list",
                                          "sync_dir_list", "heart_beat", "change", "refresh",
                                          "history", "error_reason", "move_to_sync", "add_blacklist_dir",
                                          "delete_blacklist_dir"};
constexpr const char* kWritableKeys[] = {"log_status", "sync_user_dir", "root_dir", "sync_list",
                                         "sync_dir_list", "heart_beat", "sync_dir_blacklist"};
constexpr const char* kReadableKeys[] = {"log_status", "sync_user_dir", "root_dir",
                                         "sync_list", "sync_dir_list", "heart_beat"};
constexpr const char* kObserverEvents[] = {"change", "refresh", "change_sync_dir", "history", "error_reason",
                                           "move_to_sync", "add_blacklist_dir", "delete_blacklist_dir"};
constexpr const char* kInitialObservers[] = {"change", "refresh", "change_sync_dir", "history", "error_reason",
                                             "move_to_sync", "add_blacklist_dir", "delete_blacklist_dir"};

// Names the Finder-link publishers write under.
constexpr const char kRootDirKey[] = "root_dir";
constexpr const char kSyncUserDirKey[] = "sync_user_dir";
constexpr const char kLogStatusKey[] = "log_status";
constexpr const char kSyncListKey[] = "sync_list";
constexpr const char kSyncDirListKey[] = "sync_dir_list";
constexpr const char kChangeEvent[] = "change";
constexpr const char kChangeSyncDirEvent[] = "change_sync_dir";

}  // namespace edition
}  // namespace merrow
