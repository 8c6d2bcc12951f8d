#pragma once

// File-name helpers the bridge build carries for its download code (never run by the
// bridge), in this build's forms.

#include <string>

#include "startupservice/base/status_code.h"

namespace base {
namespace util {
inline namespace service_build {  // names of its own: both builds can share a program

// The text after the last "." of the last path component; extension untouched without one.
void get_file_type(const std::string& path, std::string& extension);
// The first of path, stem(n)ext, stem(n+1)ext ... (n = counter, no "(0)") that does not
// exist; counter ends one above the number used. False for an empty path or at the int32 end.
bool get_non_collision_path(const std::string& path, int& counter, std::string& out);
// 0 exists or made (parents first); 5 empty path; 1 failed.
StatusCode create_dir(const std::string& path);

}  // namespace service_build
}  // namespace util
}  // namespace base
