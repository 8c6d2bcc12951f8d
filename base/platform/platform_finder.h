#pragma once

#include <string>

namespace base {
namespace platform {

// Display names of the sync space entry and of the older client's entry.
extern const char* const kSyncSpaceName;
extern const char* const kOldWorkspaceName;

// Moves a path to the user's trash (freedesktop layout); true only when it moved.
bool remove_to_recycle_bin(const std::string& path);
// Removes a path recursively without following links; true only when nothing failed (a
// missing path is no failure). With the wait flag the caller pauses 0.5 s afterwards.
bool safe_delete(std::string path, bool wait);
// Removes the first sidebar favourite of exactly this display name.
void sidebar_remove(const std::string& name);
std::string get_link_alias_path(std::string sync_path);
bool refresh_sidebar_link_alias(const std::string& sync_path);
bool set_side_bar(const std::string& sync_path, bool enable);
bool remove_old_side_bar();
std::string get_desktop_alias_path(bool old_name);
bool set_desktop_alias(const std::string& sync_path, bool enable);
bool remove_old_desktop_alias();
bool refresh_folder_icon(std::string previous_path, std::string new_path);
bool append_autoback_folder_icon(std::string path);
bool remove_autoback_folder_icon(std::string path);
std::string get_mas_sync_overlay_icon_path(std::string uk, std::string folder_name);

// The sidebar favourites file ($XDG_CONFIG_HOME/gtk-3.0/bookmarks) and the user's Desktop
// folder ($XDG_DESKTOP_DIR from user-dirs.dirs, else ~/Desktop).
std::string get_sidebar_bookmarks_path();
std::string get_desktop_dir();

}  // namespace platform
}  // namespace base
