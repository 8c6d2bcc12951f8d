#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <boost/core/noncopyable.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/notify_center.h"
#include "base/safe_refcount_object.h"

namespace boost {
namespace asio {
class io_context;
}  // namespace asio
}  // namespace boost

namespace base {
namespace timer {
class AsyncTimer;
}  // namespace timer

namespace setting {

extern const char* const PERSONAL_SETTING_FILE_NAME;
extern const char* const PERSONAL_SETTING_DEFAULT_FILE_NAME;
extern const char* const PERSONAL_SETTING_XML_KEY1;
extern const char* const PERSONAL_SETTING_XML_KEY2;
extern const char* const PERSONAL_SETTING_XML_KEY3;
extern const char* const PERSONAL_SETTING_XML_PROP_NAME1;
extern const char* const PERSONAL_SETTING_XML_PROP_NAME2;
extern const char* const PERSONAL_SETTING_XML_PROP_NAME3;
extern const char* const PERSONAL_SETTING_XML_PROP_NAME4;
extern const char* const PERSONAL_SETTING_XML_PROP_NAME5;
extern const char* const PERSONAL_SETTING_XML_PROP_NAME6;
extern const char* const PERSONAL_SETTING_XML_PROP_NAME7;
extern const char* const PERSONAL_SETTING_VERSION_KEY;
extern const char* const PERSONAL_SETTING_VERSION_VALUE;
// The personal key phrase as the previous client held it: 32-bit wide characters.
extern const wchar_t* const PERSONAL_SETTING_KEY1;

// The signed-in user's settings ("PersonalSetting.xml" in the user's cache folder) over the
// shipped defaults "default.db", with a ".bak" copy that restores a lost file, and the
// previous client's settings kept apart for the old-client import. Every change is broadcast
// as setting_change. One recursive mutex guards all tables; the save timer fires on the
// worker loop.
class PersonalSettingManager : private boost::noncopyable,
                               public NotifyCenter,
                               public boost::enable_shared_from_this<PersonalSettingManager> {
public:
    struct PersonalSettingItemKey {
        std::string section;
        std::string option;
        bool operator<(const PersonalSettingItemKey& other) const {
            return section != other.section ? section < other.section : option < other.option;
        }
        bool operator==(const PersonalSettingItemKey& other) const {
            return section == other.section && option == other.option;
        }
    };
    using SettingMap = std::map<PersonalSettingItemKey, std::string>;

    PersonalSettingManager();
    ~PersonalSettingManager() override;

    int initialize();
    void uninitialize();
    // 7 for an empty folder; 1 on an unexpected failure; else load_user_config_internal.
    int load_user_config(const std::string& user_folder, const std::string& app_folder);
    int load_user_config_internal();
    // 0 with the value ("$USERDIR$" and "$APPDIR$" replaced once); 1 when absent; 7 for an
    // empty name.
    int get_string(const std::string& section, const std::string& option, std::string& value);
    int get_string_internal(const std::string& section, const std::string& option, std::string& value);
    int set_string(const std::string& section, const std::string& option, const std::string& value);
    static bool is_valid_key(const std::string& option);
    // 0 after a save attempt (a failed one keeps the changes pending); 2 with nothing to save.
    int commit_to_file();
    void clear_user_config();
    int stop_save_setting_timer();
    static bool settings_equal(const SettingMap& a, const SettingMap& b);

    // The previous client's settings file, read into a table of its own.
    int load_lirrabrowser_setting(const std::string& path);
    int get_lirrabrowser_string(const std::string& section, const std::string& option, std::string& value);

    // Where "default.db" is read from; the platform's resource folder unless set.
    void set_resource_folder(const std::string& folder);
    void set_save_delay_ms(int delay_ms);
    // Seconds since the epoch, for the backup's age; replaceable for tests.
    void set_clock(int64_t (*clock)());

private:
    enum class LoadState { kEmpty, kLoaded, kUnreadable };

    int load_default_setting();
    int init_setting_file_path();
    int load_setting(const std::string& path);
    int try_to_backup_setting();
    int save_to_file();
    int compose_config(boost::property_tree::ptree& document);
    int parse_config(const boost::property_tree::ptree& document, SettingMap& table);
    int parse_option_list(const std::string& section, const boost::property_tree::ptree& element, SettingMap& table);
    int parse_lirrabrowser_config(const boost::property_tree::ptree& document, SettingMap& table);
    int parse_lirrabrowser_option_list(const std::string& section, const boost::property_tree::ptree& element,
                                       SettingMap& table);
    int parse_node_json(const std::string& option, const boost::property_tree::ptree& element,
                        boost::property_tree::ptree& result);
    int start_save_setting_timer(int delay_ms);
    void on_save_setting_timer();

    boost::recursive_mutex _mutex;
    SettingMap _map_default_data;
    SettingMap _map_setting_data;
    SettingMap _map_lirrabrowser_data;
    std::string _setting_file_path;
    std::string _user_dir;
    std::string _app_dir;
    bool _dirty_data = false;
    LoadState _load_state = LoadState::kEmpty;
    std::string _resource_folder;
    int _save_delay_ms = 10000;
    int64_t (*_clock)() = nullptr;
    boost::shared_ptr<boost::asio::io_context> _ios;
    boost::shared_ptr<timer::AsyncTimer> _save_timer;
};

}  // namespace setting
}  // namespace base

extern base::SafeRefcountObject<base::setting::PersonalSettingManager> g_object_personal_setting_manager;

namespace utility {
// The running personal settings manager; empty before start-up and after shutdown.
boost::shared_ptr<base::setting::PersonalSettingManager> get_personal_setting_manager();
}  // namespace utility
