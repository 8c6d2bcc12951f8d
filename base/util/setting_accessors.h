#pragma once

#include <cstdint>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

namespace base {
namespace util {

// Typed access to the settings stores; every value is stored as text. Results: 0 success,
// 1 store missing or a stored text that does not convert (one error line), otherwise the
// store's own answer (1 absent, 7 refused section or key). Outputs change only on success.
//
// Application settings: the debug settings answer first for reads; values of section
// "url" are URL-decoded on every read. Writes go to section "local_info" only (the store
// refuses others).
int get_app_setting_value_by_key(const std::string& section, const std::string& key, std::string& value,
                                 bool decode = false);
int get_app_setting_value_by_key(const std::string& section, const std::string& key, int32_t& value);
int get_app_setting_value_by_key(const std::string& section, const std::string& key, bool& value);
int get_app_setting_value_by_key(const std::string& section, const std::string& key, int64_t& value);

int set_app_setting_value_by_key(const std::string& section, const std::string& key, const std::string& value,
                                 bool encode = false);
int set_app_setting_value_by_key(const std::string& section, const std::string& key, const char* value,
                                 bool encode = false);
int set_app_setting_value_by_key(const std::string& section, const std::string& key, bool value);
int set_app_setting_value_by_key(const std::string& section, const std::string& key, int32_t value);
int set_app_setting_value_by_key(const std::string& section, const std::string& key, int64_t value);
int set_app_setting_value_by_key(const std::string& section, const std::string& key, uint64_t value);
int save_app_setting_data();

// Personal settings of the signed-in user.
int get_personal_setting_value_by_key(const std::string& section, const std::string& key, std::string& value,
                                      bool decode = false);
int get_personal_setting_value_by_key(const std::string& section, const std::string& key, bool& value);
int get_personal_setting_value_by_key(const std::string& section, const std::string& key, int32_t& value);
int get_personal_setting_value_by_key(const std::string& section, const std::string& key, int64_t& value);
int get_personal_setting_value_by_key(const std::string& section, const std::string& key, uint64_t& value);
int get_personal_setting_value_by_key(const std::string& section, const std::string& key,
                                      boost::property_tree::ptree& value);

int set_personal_setting_value_by_key(const std::string& section, const std::string& key, const std::string& value,
                                      bool encode = false);
int set_personal_setting_value_by_key(const std::string& section, const std::string& key, const char* value,
                                      bool encode = false);
int set_personal_setting_value_by_key(const std::string& section, const std::string& key, bool value);
int set_personal_setting_value_by_key(const std::string& section, const std::string& key, int32_t value);
int set_personal_setting_value_by_key(const std::string& section, const std::string& key, int64_t value);
int set_personal_setting_value_by_key(const std::string& section, const std::string& key, const uint64_t& value);
// A tree that cannot be written as JSON is refused with 1 and nothing is stored.
int set_personal_setting_value_by_key(const std::string& section, const std::string& key,
                                      const boost::property_tree::ptree& value);
int save_personal_setting_data();

// The previous client's personal settings (read only).
int get_lirrabrowser_personal_setting_value_by_key(const std::string& section, const std::string& key,
                                                   std::string& value, bool decode = false);
int get_lirrabrowser_personal_setting_value_by_key(const std::string& section, const std::string& key, bool& value);
int get_lirrabrowser_personal_setting_value_by_key(const std::string& section, const std::string& key,
                                                   int32_t& value);
int get_lirrabrowser_personal_setting_value_by_key(const std::string& section, const std::string& key,
                                                   int64_t& value);
int get_lirrabrowser_personal_setting_value_by_key(const std::string& section, const std::string& key,
                                                   boost::property_tree::ptree& value);

}  // namespace util
}  // namespace base
