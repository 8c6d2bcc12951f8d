#pragma once

#include <string>

namespace base {
namespace platform {

// The client unique id "TMMV-" + the hardware UUID without its dashes (upper case); the DMI product
// UUID when readable, else the systemd machine id written as a UUID.
std::string get_cuid();

// True for a name that stays one folder below its parent: not empty, not "." or "..", no
// separator or NUL, at most 255 bytes.
bool is_plain_folder_name(const std::string& name);

// The per-user cache folder: the application cache data folder, "/" and `mdr` when it is
// not empty, else the MD5 of "tolmera_" + the user key. Empty for an empty user key, and for
// an `mdr` that is not a plain folder name (it comes from outside and must not lead out of
// the cache folder). Creates nothing.
std::string get_personal_cache_data_dir(const std::string& uk, const std::string& mdr);

}  // namespace platform
}  // namespace base
