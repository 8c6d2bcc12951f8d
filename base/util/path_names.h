#pragma once

#include <string>

namespace base {
namespace util {

// Plain text operations on paths; no file-system access. The local forms cut at the local
// separator, the server forms at "/". Without a separator both name and parent are the
// whole input.
std::string get_file_name(const std::string& path);
std::wstring get_file_name(const std::wstring& path);
std::string get_local_parent_path(const std::string& path);
std::wstring get_local_parent_path(const std::wstring& path);
std::string get_server_file_name(const std::string& path);

// The path without its last element ("/a/b" -> "/a", "/a" -> "/", "/a/b/" -> "/a/b",
// "name" -> ""); "/" for an empty path or a failure.
std::string get_parent_path(const std::string& path);
std::wstring get_parent_path(const std::wstring& path);

// The name's text after its last ".", letter case kept; empty without a dot.
std::string get_server_file_type(const std::string& path);
std::string get_local_file_type(const std::string& path);

// True when `candidate` lies below `parent`, ignoring the case of ASCII letters; a path is
// never its own child.
bool is_child_path(const std::string& parent, const std::string& candidate, char separator);

}  // namespace util
}  // namespace base
