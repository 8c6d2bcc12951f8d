#pragma once

#include <string>

namespace base {
namespace platform {

// Folders the user granted stay reachable without a sandbox here, so a bookmark is the
// Base64 text of the absolute path; resolving it answers the location's file URL.
std::string create_accessing_security_scoped_resource(const std::string& path);
std::string start_accessing_security_scoped_resource(std::string bookmark);
bool stop_accessing_security_scoped_resource(std::string url);

}  // namespace platform
}  // namespace base
