#pragma once

#include <map>
#include <string>
#include <vector>

namespace base {
namespace platform {

// One application that can open a file: "tool_path", "icon_path", "app_display_name" and
// "tool_cmd". Applications are desktop entries; their path is the entry's file path.
using AppEntry = std::vector<std::pair<std::string, std::string>>;

bool show_in_local(std::vector<std::string> paths);
void get_file_open_app_info(const std::string& file_path, std::vector<AppEntry>& apps);
void get_file_open_default_app_info(const std::string& file_path, AppEntry& app);
std::string get_icon_from_apppath(const std::string& app_path);
std::string get_display_name_from_apppath(const std::string& app_path);
// tool is a desktop entry path; "self" (choose in a panel) has no counterpart here: false.
bool open_with_tool(const std::string& file_path, const std::string& tool);
std::string get_local_path_display_name(const std::string& path);

// The MIME type of a file from its extension (/etc/mime.types and the user's ~/.mime.types).
std::string mime_type_of(const std::string& file_path);
// The program line of a desktop entry for one file: Exec split by the entry quoting rules,
// field codes for files and URLs replaced by the file, the others dropped. Empty when the
// entry has no usable Exec.
std::vector<std::string> desktop_entry_command(const std::string& entry_path, const std::string& file_path);

// Video view helpers have no counterpart here and answer their neutral results.
long long get_native_hwnd_by(long long view);
bool convert_hwnd(long long view, long long& player_view, long long& web_view, bool flag);
bool destory_hwnd(long long a, long long b);
bool switch_views(long long view);
bool show_view(long long view, bool show);
bool set_frame_size(long long view, int x, int y, int width, int height, int, int);
bool hide_taskbar(long long view, bool hide);

}  // namespace platform
}  // namespace base
