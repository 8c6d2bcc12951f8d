#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>

// The engine's own forms of the base platform functions.
namespace base {
namespace platform {
inline namespace engine {

// (is directory, full path, size, modification time in seconds, descend in/out) -> false cancels.
using WalkDirVisitor = std::function<bool(bool, const std::string&, std::int64_t, std::int64_t, bool&)>;

enum ESysFileOperate : int { SYS_FILE_MOVE = 1, SYS_FILE_COPY = 2, SYS_FILE_REMOVE = 3, SYS_FILE_RENAME = 4 };

// Breadth first: 1 walked or cancelled, 0 with errno and the path that failed.
int walk_dir(bool recursive, const std::string& root, const WalkDirVisitor& visitor, int& error_number,
             std::string& error_path);

std::int64_t get_file_size(const std::string& path, boost::system::error_code& error);
std::int64_t get_file_size(const std::string& path);
std::int64_t get_last_write_time(const std::string& path, boost::system::error_code& error);
std::int64_t get_last_write_time(const std::string& path);
void set_last_write_time(const std::string& path, std::int64_t seconds);
bool create_directories(const std::string& path, boost::system::error_code& error);
bool create_directories(const std::string& path);
bool remove_file(const std::string& path, boost::system::error_code& error);
bool remove_file(const std::string& path);
std::int64_t remove_all_file(const std::string& path, boost::system::error_code& error);
std::int64_t remove_all_file(const std::string& path);
void rename_file(const std::string& from, const std::string& to, boost::system::error_code& error);
void rename_file(const std::string& from, const std::string& to);
void copy_file(const std::string& from, const std::string& to, boost::filesystem::copy_options option,
               boost::system::error_code& error);
void resize_file(const std::string& path, std::uint64_t size, boost::system::error_code& error);
void resize_file(const std::string& path, std::uint64_t size);
bool operate_file_with_sys(ESysFileOperate operation, const std::string& from, const std::string& to, int flags);
bool is_directory(const std::string& path);

std::string generate_entprise_relative_path(const std::string& server_path);
std::string generate_entprise_local_path(const std::string& local_root, const std::string& server_path);
bool is_can_sync_root_dir_access(const std::string& sync_root, int& error);
bool is_removable_path(const std::string& path);
std::string get_user_home_path();
bool set_enable_sleep(bool enable);
bool get_enable_sleep();
int open_file_with_default_app(const std::string& url);
std::string get_computer_name();
std::string get_system_encoding();
void get_check_version_files(std::vector<std::string>& files);
std::uint64_t change_to_small_end(std::uint64_t value);
bool remove_file_attributes(const std::string& path, unsigned flags);

// What the engine uses of the base platform layer.
std::int64_t get_tick_count();
bool is_local_file_exists(const std::string& path);
char get_local_path_seperator();
char get_file_system_separator();
std::string get_sys_temp_path();
bool is_available_ntfs_system(const std::string& path);

// No placeholder files, hidden attribute, wide strings or quick entrances on this platform.
bool is_sparse_file(const std::string& path);
bool create_sparse_file(const std::string& path, std::int64_t size, std::int64_t mtime, bool flag);
int free_sparse_file(const std::string& path, std::int64_t size, bool flag);
bool is_satiisfy_cloud_mirror_sys_version();
void set_file_hidden(const std::string& path, bool hidden);
bool is_cumbrel_path(const std::string& path);
bool file_is_occupied(const std::string& path);
bool path_length_is_available(const std::string& path, bool flag);
int expand_path(const std::string& path, std::string& expanded, bool& is_expanded);
int process_append_win_default_dir(std::string& path);
int refresh_quick_entrance(const std::string& first, const std::string& second);
int register_library();
std::wstring utf8string_to_wstring(const std::string& text);
std::wstring utf8string_to_wstring(const char* text, std::size_t length);
std::string wstring_to_utf8string(const std::wstring& text);
std::string wstring_to_utf8string(const wchar_t* text, std::size_t length);

}  // namespace engine
}  // namespace platform
}  // namespace base
