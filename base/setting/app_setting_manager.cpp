#include "base/setting/app_setting_manager.h"

#include <boost/asio/io_context.hpp>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/platform/platform_library.h"
#include "base/setting/settings_envelope.h"
#include "base/setting/settings_file.h"
#include "base/setting/settings_xml.h"
#include "base/timer/async_timer.h"

base::SafeRefcountObject<base::setting::AppSettingManager> g_object_app_setting_manager;

namespace utility {
boost::shared_ptr<base::setting::AppSettingManager> get_app_setting_manager() {
    return g_object_app_setting_manager.get();
}
}  // namespace utility

namespace base {
namespace setting {

const char* const APP_SETTING_FILE_NAME = "AppSettingApp.dat";
const char* const APP_SETTING_LOCAL_PLAYER_FILE_NAME = "LocalVideoAppSetting.dat";
const char* const APP_SETTING_DEFAULT_FILE_NAME = "resource.db";
const char* const APP_SETTING_XML_KEY1 = "cfg_root";
const char* const APP_SETTING_XML_KEY2 = "local_info";
const char* const APP_SETTING_VERSION_KEY = "ver";
const char* const APP_SETTING_VERSION_VALUE = "1.0";

AppSettingManager::AppSettingManager() = default;

AppSettingManager::~AppSettingManager() = default;

int AppSettingManager::initialize() {
    auto loops = messageloop::message_loop_manager();
    boost::shared_ptr<boost::asio::io_context> ios = loops ? loops->get_worker_ios() : nullptr;
    if (!ios) return 6;
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _ios = ios;
    _update_timer = boost::make_shared<timer::AsyncTimer>(*_ios);
    _save_timer = boost::make_shared<timer::AsyncTimer>(*_ios);
    return 0;
}

void AppSettingManager::uninitialize() {
    (void)commit_to_file();
    (void)clear_data();
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _update_timer.reset();
    _save_timer.reset();
    _ios.reset();
}

std::string AppSettingManager::settings_path() const {
    return SettingsFile::join(_folder, _local_player_mode ? APP_SETTING_LOCAL_PLAYER_FILE_NAME : APP_SETTING_FILE_NAME);
}

int AppSettingManager::load_data(const std::string& folder, bool local_player_mode) {
    if (!BASE_CHECK(!folder.empty())) return 7;
    std::string path;
    {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        _folder = folder;
        if (_folder.size() > 1 && _folder.back() == '/') _folder.pop_back();
        _local_player_mode = local_player_mode;
        path = settings_path();
    }
    try {
        if (!boost::filesystem::exists(path)) {
            std::string error;
            if (!SettingsFile::create_empty(path, error)) throw std::runtime_error(error);
        }
    } catch (const std::exception& e) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "AppSettingManager::load_data exception[%s]", e.what());
        return 1;
    }
    if (load_local_data(path) != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "load app setting failed");
    } else {
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "load app setting succeed");
    }
    if (load_default_data() != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "load default app setting failed");
    } else {
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "load default app setting succeed");
    }
    {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        (void)start_update_data_timer_ms(_first_update_ms);
    }
    return 0;
}

int AppSettingManager::load_local_data(const std::string& path) {
    if (!BASE_CHECK(!path.empty())) return 7;
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _dirty = false;
    _local_values.clear();
    _local_load_failed = true;
    try {
        std::string content, error;
        if (!SettingsFile::read(path, content, error)) throw std::runtime_error(error);
        if (content.empty()) {
            _local_load_failed = false;
            return 0;
        }
        std::string plain;
        if (!BASE_CHECK(SettingsEnvelope::open(content, SettingFamily::kApplication, plain) == 0)) return 1;
        if (plain.empty()) {
            _local_load_failed = false;
            return 0;
        }
        boost::property_tree::ptree document;
        SettingsXml::read(plain, document);
        const int rc = parse_config(document, _local_values);
        if (!BASE_CHECK(rc == 0)) return rc;
        _local_load_failed = false;
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "AppSettingManager::load_local_data exception[%s]", e.what());
        return 1;
    }
}

int AppSettingManager::load_default_data() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _default_values.clear();
    std::string folder = _resource_folder.empty() ? platform::get_res_file_path() : _resource_folder;
    if (!BASE_CHECK(!folder.empty())) return 1;
    const std::string path = SettingsFile::join(folder, APP_SETTING_DEFAULT_FILE_NAME);
    try {
        std::string content, error;
        if (!SettingsFile::read(path, content, error)) throw std::runtime_error(error + " " + path);
        if (content.empty()) return 1;
        std::string plain;
        if (!BASE_CHECK(SettingsEnvelope::open(content, SettingFamily::kApplication, plain) == 0)) return 1;
        if (plain.empty()) return 0;
        boost::property_tree::ptree document;
        SettingsXml::read(plain, document);
        if (!BASE_CHECK(parse_config(document, _default_values) == 0)) return 1;
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "AppSettingManager::load_default_data exception[%s]", e.what());
        return 1;
    }
}

int AppSettingManager::get_string(const std::string& section, const std::string& key, std::string& value) {
    if (!BASE_CHECK(!section.empty()) || !BASE_CHECK(!key.empty())) return 7;
    return get_string_internal(section, key, value);
}

int AppSettingManager::get_string_internal(const std::string& section, const std::string& key, std::string& value) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    const AppSettingItemKey item{section, key};
    auto found = _local_values.find(item);
    if (found == _local_values.end()) {
        found = _default_values.find(item);
        if (found == _default_values.end()) {
            if (key != APP_SETTING_VERSION_KEY) {
                internal_log(LOG_DETAIL, BASE_LOG_TAGS, "Can not find app setting [%s:%s], please check it",
                             section.c_str(), key.c_str());
            }
            return 1;
        }
    }
    value = found->second;
    return 0;
}

bool AppSettingManager::is_valid_key(const std::string& key) {
    return key.find('[') == std::string::npos && key.find(']') == std::string::npos;
}

int AppSettingManager::set_string(const std::string& section, const std::string& key, const std::string& value) {
    if (!BASE_CHECK(!section.empty()) || !BASE_CHECK(!key.empty())) return 7;
    if (!BASE_CHECK(is_valid_key(key)) || !BASE_CHECK(SettingsXml::is_name(key))) return 7;
    if (section != APP_SETTING_XML_KEY2) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "AppSettingManager::set_string service option must be local_info");
        return 7;
    }
    set_string_internal(section, key, value);
    boost::recursive_mutex::scoped_lock lock(_mutex);
    (void)start_save_setting_timer(_save_delay_ms);
    return 0;
}

void AppSettingManager::set_string_internal(const std::string& section, const std::string& key,
                                            const std::string& value) {
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "AppSettingManager::set_string_internal\xEF\xBC\x9Awrite %s:%s",
                 section.c_str(), key.c_str());
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _local_values[AppSettingItemKey{section, key}] = value;
    _dirty = true;
}

int AppSettingManager::start_save_setting_timer(int delay_ms) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (!BASE_CHECK(_save_timer)) return 5;
    boost::shared_ptr<AppSettingManager> self = shared_from_this();
    return _save_timer->start(delay_ms, false, [self] { self->on_save_setting_timer(); });
}

void AppSettingManager::on_save_setting_timer() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (_local_load_failed) {
        internal_log(LOG_WARNING, BASE_LOG_TAGS,
                     "AppSettingManager keeps the unreadable settings file until an explicit save");
    } else {
        (void)commit_to_file();
    }
    if (_save_timer) (void)_save_timer->cancel();
}

int AppSettingManager::commit_to_file() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (!_dirty || _local_values.empty()) return 2;
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "sava app setting to file");
    if (save_to_file() == 0) {
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "sava app setting to file succeed");
        _dirty = false;
        _local_load_failed = false;
    }
    return 0;
}

int AppSettingManager::save_to_file() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (!BASE_CHECK(!_folder.empty())) return 1;
    const std::string path = settings_path();
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "save app setting:[%s] setting size: %d", path.c_str(),
                 static_cast<int>(_local_values.size()));
    boost::property_tree::ptree document;
    if (!BASE_CHECK(compose_config(document) == 0)) return 1;
    std::string sealed;
    if (!BASE_CHECK(SettingsEnvelope::seal(SettingsXml::write(document), SettingFamily::kApplication, sealed))) {
        return 1;
    }
    std::string error;
    if (!SettingsFile::replace(path, sealed, error)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "save app setting:[%s] failed[%s]", path.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

int AppSettingManager::clear_data() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _folder.clear();
    _local_values.clear();
    _default_values.clear();
    _cfg_type_versions.clear();
    _pending_cfg_types.clear();
    _dirty = false;
    _local_load_failed = false;
    if (_update_timer) (void)_update_timer->cancel();
    if (_save_timer) (void)_save_timer->cancel();
    ProcessorManager::clear();
    _request_cookie = -1;
    return 0;
}

int AppSettingManager::stop_update_data_timer() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (!_update_timer) return 5;
    (void)_update_timer->cancel();
    return 0;
}

int AppSettingManager::stop_save_setting_timer() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (!_save_timer) return 5;
    (void)_save_timer->cancel();
    return 0;
}

void AppSettingManager::set_resource_folder(const std::string& folder) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _resource_folder = folder;
}

void AppSettingManager::set_save_delay_ms(int delay_ms) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _save_delay_ms = delay_ms;
}

}  // namespace setting
}  // namespace base
