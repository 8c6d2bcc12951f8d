#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>

class IPCBase;

// The scheduling helpers the service layer and the Finder link rely on.
namespace merrow {
namespace syncutil {

// "~" alone is the root; "~/rest" is the root joined with rest by one "/". 7 for an empty
// root or path, or a path not beginning with "~" (output untouched).
int get_absolute_server_path(const std::string& root, const std::string& relative, std::string& absolute);
int get_absolute_local_path(const std::string& root, const std::string& relative, std::string& absolute);
// A server path below "/_zdx_.workspace/": the rest after the prefix (0), else 1.
int get_workspace_relative_path(const std::string& server_path, std::string& relative);
// The local path of an enterprise server path under the stored sync root: 0, or 1 without a
// root or for a server path that would not stay strictly below it.
int get_absolute_local_file_path(const std::string& server_path, std::string& local_path);

// Name rules of the upload.
bool has_special_character(const std::string& path);
bool has_return_character(const std::string& name);
bool suffix_is_space_character(const std::string& path);
bool has_4bytes_character(const std::string& text);
// Renames each element of the path below the root whose name ends in blanks (files: blanks
// and dots) to its trimmed name; never above the root, never over an existing item. 0 or 2.
int trim_trailing_specific_character_in_path(const std::string& root, const std::string& path, bool& changed);
// Renames each element below the root that holds a forbidden character, "_" for each. 0 or 2.
int replace_specific_character_in_path(const std::string& root, const std::string& path);
int make_sure_file_path_exists(const std::string& folder);
// Lower-cased text after the last "."; 1 without one.
int get_file_suffix(const std::string& name, std::string& suffix);
int get_file_md5(const std::string& path, std::string& md5);
// "<stem>_<tag>_<user>_<yyyymmddHHMMSS>[.<ext>]", or with pattern the expression matching
// every such copy; the tag "冲突文件" when empty. 0 or 7.
int generate_conflict_file_name(const std::string& name, std::string& out, const std::string& tag, bool pattern);
// Sidebar, desktop, folder-icon and quick-access entries moved from the old to the new folder.
int update_system_entrance(const std::string& old_path, const std::string& new_path);
int update_normal_sidebar_entrance(const std::string& old_path, const std::string& new_path);
int update_normal_desktop_entrance(const std::string& old_path, const std::string& new_path);
int update_normal_local_entrance(const std::string& old_path, const std::string& new_path);
int update_normal_quick_entrance(const std::string& old_path, const std::string& new_path);

// "system_limit" / "dispatch_sync_task_count"; 0 when absent or empty.
int get_dispatch_sync_task_count();
int make_sure_path_exists(const std::string& folder);
int add_ignore_merge_file(const std::string& path);
int remove_ignore_merge_file(const std::string& path);

// Finder-link publishers: each posts its write or event to the worker loop and returns
// without waiting; an empty link publishes nothing.
int update_overlay_icon_info(const boost::shared_ptr<IPCBase>& link, const std::string& key, const std::string& value);
int update_overlay_icon_sync_root_dir(const boost::shared_ptr<IPCBase>& link, const std::string& folder);
int update_overlay_icon_sync_user_dir(const boost::shared_ptr<IPCBase>& link, const std::string& folder);
int update_overlay_icon_sync_user_login(const boost::shared_ptr<IPCBase>& link, int state);
int update_overlay_icon_sync_state(const boost::shared_ptr<IPCBase>& link, int state);
int update_overlay_icon_sync_ent_sync(const boost::shared_ptr<IPCBase>& link, int value);
int update_overlay_icon_sync_dir_db(const boost::shared_ptr<IPCBase>& link, const std::string& value);
int update_shell_cloud_bridge_mode(const boost::shared_ptr<IPCBase>& link, int mode);
int update_overlay_icon_sync_task_list(const boost::shared_ptr<IPCBase>& link,
                                       const std::map<std::string, boost::property_tree::ptree>& tasks);
int update_overlay_icon_sync_dir_blacklist(const boost::shared_ptr<IPCBase>& link,
                                           const std::vector<std::string>& folders);
int update_overlay_icon_sync_file_status(const boost::shared_ptr<IPCBase>& link, const std::string& local_path,
                                         int status);
int update_sync_dir_black_status(const boost::shared_ptr<IPCBase>& link, const std::string& folder, bool blacklisted);
int init_overlay_icon_dir_info(const boost::shared_ptr<IPCBase>& link, const std::string& root);
int clear_overlay_icon_dir_info(const boost::shared_ptr<IPCBase>& link);

}  // namespace syncutil
}  // namespace merrow
