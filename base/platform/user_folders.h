#pragma once

#include <string>
#include <vector>

namespace base {
namespace platform {

// HOME without one trailing "/"; empty (with a log line) when HOME is not set.
std::string get_current_user_dir();
// HOME-based; empty when HOME is not set.
std::string get_app_def_download_dir();
std::string get_cumbrel_cookie_local_path();
// Based on the account's home folder from the user database.
std::string get_app_def_sync_dir();
// The Downloads folder of the account's home, followed by "/" and the name when there is one.
std::string get_default_sync_root_dir(const std::string& name);
// The user's Desktop, Documents and Pictures folders (XDG user folders).
std::string get_sys_desktop_path();
std::string get_sys_documents_path();
std::string get_sys_pictures_path();
std::string get_file_trans_database_name();
// None on this platform: empty.
std::string get_document_dir();
std::string get_sys_temp_path();
// Appends the host's packaged resource files of the version check.
void get_check_version_files(std::vector<std::string>& files);
// True when the path lies directly in the folder that holds the users' home folders.
bool is_invalid_system_sync_path(const std::string& path);
// Applications are never translocated here: false, output empty.
bool get_original_app_path_if_translocated(std::string& path);

}  // namespace platform
}  // namespace base
