#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

namespace base {
namespace setting {
class DebugSettingManager;
}  // namespace setting
}  // namespace base

namespace utility {
// The debug settings store; empty while it is not running.
boost::shared_ptr<base::setting::DebugSettingManager> get_debug_setting_manager();
}  // namespace utility

namespace base {
namespace setting {

// A boolean of the debug settings: 0 with the value set; non-zero with the value untouched
// when the store, the section or the key is missing.
int read_debug_bool(const std::string& section, const std::string& key, bool& value);

// A boolean application setting (debug settings first, then the application settings):
// 0 with the value set; 1 with the value untouched when it is not found or a store is missing.
int read_app_bool(const std::string& section, const std::string& key, bool& value);

}  // namespace setting
}  // namespace base
