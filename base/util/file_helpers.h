#pragma once

#include <string>

namespace base {
namespace util {

// True when the path names an existing object of any kind (links followed); a negative
// answer is logged.
bool is_file_exist(const std::string& path);
// 0 when the folder exists or was made with its missing parents; 2 for an empty path or a
// failure.
int make_sure_path_exists(const std::string& path);
// 0 when an empty file stands at the path (an existing one is cut to 0); 1 when it cannot
// be opened for writing; 2 on a file-system error.
int create_zero_file(const std::string& path);
// The whole content (at most 64 MiB); empty for a missing, empty, too large or unreadable
// file.
std::string get_file_data(const std::string& path);
// The first free path among the wanted one and "stem (n).ext" for n = 1, 2, ...; 0 with
// the path set, 1 for an empty wanted path.
int get_unique_file_path(const std::string& wanted, std::string& free_path);
// The sync log folder: the application cache data folder + "/AppData".
std::string get_sync_log_location();

// Shell mark files do not exist on this platform.
std::string get_shell_mark_file_path(const std::string& path);
int save_shell_mark_zero_file(const std::string& path);
int clear_shell_mark_zero_file(const std::string& path);

}  // namespace util
}  // namespace base
