#pragma once

#include <string>

namespace base {
namespace platform {

// The client unique id "TMMV-" + the hardware UUID without its dashes (upper case); the DMI product
// UUID when readable, else the systemd machine id written as a UUID.
std::string get_cuid();

// The per-user cache folder: the application cache data folder, "/" and `mdr` when it is
// not empty, else the MD5 of "tolmera_" + the user key. Empty for an empty user key.
// Creates nothing.
std::string get_personal_cache_data_dir(const std::string& uk, const std::string& mdr);

}  // namespace platform
}  // namespace base
