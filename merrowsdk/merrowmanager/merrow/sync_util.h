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
