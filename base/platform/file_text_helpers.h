#pragma once

#include <sys/select.h>

#include <cstdint>
#include <string>
#include <system_error>

namespace base {
namespace platform {

// Result of the system sleep call (0 when it slept the whole time).
int sleep(int milliseconds);
// Copies min(source length, destination size) bytes.
void memory_copy(void* destination, std::uint32_t destination_size, const void* source, std::uint32_t length);
std::int64_t get_now_microseconds_time();
// Local hour (0..23) and minute.
void get_current_time_breakdown(int& hour, int& minute);

// Birth time in seconds (status change time where the file system keeps none); -1 when the
// file cannot be read, 0 for an empty path.
std::int64_t get_file_ctime(const std::string& path);
// The path with "." before its last component.
void get_file_hidden_path(const std::string& path, std::string& hidden);
// Names beginning with "." are hidden already; only logs.
void set_file_hidden(const std::string& path);
bool is_file_hidden(const std::string& path);
// Creates the extended attribute (never replaces one); true when created.
bool set_file_attribute(const std::string& path, const std::string& name, const std::string& value);
bool is_local_file_exists(const std::string& path);
// One folder, not its parents; true only when a new folder was made.
bool create_directory(const std::string& path);
bool create_directory(const std::string& path, std::error_code& error);

int str_nocase_compare(const char* left, const char* right, std::size_t count);
// Decodes UTF-8; invalid input throws std::range_error.
std::wstring utf8string_to_wstring(const std::string& text);
std::wstring utf8string_to_wstring(const char* text, std::size_t length);
std::string wstring_to_utf8string(const wchar_t* text, std::size_t length);
// The eight bytes in reverse order.
std::int64_t change_to_big_end(std::int64_t value);
// 0 with the first IPv6 address, else the last IPv4 address; -1 when it cannot be resolved.
int convert_domain_to_ip(const std::string& host, std::string& address);
void fd_zero(fd_set* set);
bool fd_is_set(const fd_set* set);
[[noreturn]] void exit_process();

}  // namespace platform
}  // namespace base
