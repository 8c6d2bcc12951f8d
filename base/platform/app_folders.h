#pragma once

#include <string>

namespace base {
namespace platform {

// The current user's application cache data folder, without a trailing separator:
// $XDG_DATA_HOME (or ~/.local/share) + "/TolmeraCumbrel".
std::string get_app_cache_data_dir();

// The application's temporary folder: the cache data folder + "/tmp".
std::string get_app_tmp_dir();

}  // namespace platform
}  // namespace base
