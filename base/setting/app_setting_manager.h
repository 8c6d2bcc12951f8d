#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <boost/core/noncopyable.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/processor_manager.h"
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

extern const char* const APP_SETTING_FILE_NAME;
extern const char* const APP_SETTING_LOCAL_PLAYER_FILE_NAME;
extern const char* const APP_SETTING_DEFAULT_FILE_NAME;
extern const char* const APP_SETTING_XML_KEY1;
extern const char* const APP_SETTING_XML_KEY2;
extern const char* const APP_SETTING_VERSION_KEY;
extern const char* const APP_SETTING_VERSION_VALUE;

// Application settings: text values by section and key from the settings file of the
// application cache folder, over the shipped defaults "resource.db". Only section
// "local_info" may be written by callers. One recursive mutex guards everything; lookups come
// from any thread, the save timer fires on the worker loop. The configuration sections are
// kept current from the service: a version check after loading and then every two hours,
// followed by one data request per newer type; the requests are kept here under their cookie.
class AppSettingManager : public ProcessorManager, public boost::enable_shared_from_this<AppSettingManager> {
public:
    struct AppSettingItemKey {
        std::string section;
        std::string key;
        bool operator<(const AppSettingItemKey& other) const {
            return section != other.section ? section < other.section : key < other.key;
        }
    };
    using SettingMap = std::map<AppSettingItemKey, std::string>;

    AppSettingManager();
    virtual ~AppSettingManager();

    // 0; 6 when the timers cannot be made (no worker loop).
    int initialize();
    // Saves, clears and releases the timers.
    void uninitialize();
    // 0; 1 when the settings file cannot be made; 7 for an empty folder.
    int load_data(const std::string& folder, bool local_player_mode);
    // 0 with the value (settings file first, then defaults); 1 when neither has it; 7 for an
    // empty section or key.
    int get_string(const std::string& section, const std::string& key, std::string& value);
    // 0 once stored; 7 for another section than "local_info" or a key that is not a name.
    int set_string(const std::string& section, const std::string& key, const std::string& value);
    // 0 after a save attempt (a failure keeps the changes pending); 2 with nothing to save.
    int commit_to_file();
    int clear_data();
    static bool is_valid_key(const std::string& key);
    int stop_update_data_timer();
    int stop_save_setting_timer();

    // Where "resource.db" is read from; the platform's resource folder unless set.
    void set_resource_folder(const std::string& folder);
    // Delay of the save after the first unsaved change; 10 s unless set.
    void set_save_delay_ms(int delay_ms);
    // Delays of the configuration refresh: first check after loading (3 s) and the period
    // between checks (7200 s); the retry step of its requests (the request base's unless set).
    void set_update_intervals_ms(int first_ms, int period_ms);
    void set_request_retry_interval_ms(int ms);

    // 0 once armed (an armed timer is left as it is); 5 without a timer.
    int start_update_data_timer(int seconds);
    void on_update_data_timer();
    // 0 when sent or when a request is already in flight (then nothing is sent).
    int update_data(bool check, const std::string& body);
    void update_cfg_data();
    std::string get_check_type_body_param();
    void update_cur_cfg_type_version();
    BrowserCode on_query_app_cfg_return(long long cookie, int error, const boost::property_tree::ptree& result);
    void parse_cfg_data_list(const std::string& type, const boost::property_tree::ptree& values);
    // The cookie of the refresh request in flight, -1 when none.
    int64_t request_cookie();
    // A 32-bit integer from text: optional sign, digits only, within range.
    static bool to_int32(const std::string& text, int32_t& out);

private:
    int load_local_data(const std::string& path);
    int load_default_data();
    int parse_config(const boost::property_tree::ptree& document, SettingMap& target);
    int parse_prop_list(const std::string& section, const boost::property_tree::ptree& element, SettingMap& target);
    int compose_config(boost::property_tree::ptree& document);
    int save_to_file();
    int get_string_internal(const std::string& section, const std::string& key, std::string& value);
    void set_string_internal(const std::string& section, const std::string& key, const std::string& value);
    int start_save_setting_timer(int delay_ms);
    int start_update_data_timer_ms(int delay_ms);
    void on_save_setting_timer();
    std::string settings_path() const;

    boost::recursive_mutex _mutex;
    SettingMap _default_values;
    SettingMap _local_values;
    std::map<std::string, int32_t> _cfg_type_versions;
    std::map<std::string, int32_t> _pending_cfg_types;
    std::string _folder;
    bool _dirty = false;
    bool _local_player_mode = false;
    // Set when the settings file could not be read: timed saves then leave it alone, so
    // damage is never made permanent before an explicit save.
    bool _local_load_failed = false;
    int64_t _request_cookie = -1;
    std::string _resource_folder;
    int _save_delay_ms = 10000;
    int _first_update_ms = 3000;
    int _update_period_ms = 7200 * 1000;
    int _request_retry_ms = -1;
    boost::shared_ptr<boost::asio::io_context> _ios;
    boost::shared_ptr<timer::AsyncTimer> _update_timer;
    boost::shared_ptr<timer::AsyncTimer> _save_timer;
};

}  // namespace setting
}  // namespace base

extern base::SafeRefcountObject<base::setting::AppSettingManager> g_object_app_setting_manager;

namespace utility {
// The running application settings manager; empty before start-up and after shutdown.
boost::shared_ptr<base::setting::AppSettingManager> get_app_setting_manager();
}  // namespace utility
