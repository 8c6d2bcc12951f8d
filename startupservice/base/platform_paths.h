#pragma once

#include <string>

namespace base {
namespace platform {
inline namespace service_build {  // names of its own: both builds can share a program

// The bridge build: the folder of the running program with a trailing "/", "./" when it
// cannot be found.
std::string get_current_librray_path();

}  // namespace service_build
}  // namespace platform
}  // namespace base
