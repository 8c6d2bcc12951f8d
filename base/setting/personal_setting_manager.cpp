#include "base/setting/personal_setting_manager.h"

#include <sys/stat.h>

#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/platform/platform_library.h"
#include "base/setting/setting_access.h"
#include "base/setting/settings_envelope.h"
#include "base/setting/settings_file.h"
#include "base/setting/settings_xml.h"
#include "base/timer/async_timer.h"

base::SafeRefcountObject<base::setting::PersonalSettingManager> g_object_personal_setting_manager;

namespace utility {
boost::shared_ptr<base::setting::PersonalSettingManager> get_personal_setting_manager() {
    return g_object_personal_setting_manager.get();
}
}  // namespace utility

namespace base {
namespace setting {

const char* const PERSONAL_SETTING_FILE_NAME = "PersonalSetting.xml";
const char* const PERSONAL_SETTING_DEFAULT_FILE_NAME = "default.db";

namespace {

constexpr int64_t kBackupRefreshSeconds = 259200;
const char* const kUserDirMarker = "$USERDIR$";
const char* const kAppDirMarker = "$APPDIR$";

int64_t system_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Size and modification time; -1 for both when the file cannot be examined.
void file_facts(const std::string& path, long long& size, long long& mtime) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        size = -1;
        mtime = -1;
        return;
    }
    size = static_cast<long long>(st.st_size);
    mtime = static_cast<long long>(st.st_mtime);
}

void replace_first(std::string& text, const std::string& marker, const std::string& with) {
    const size_t at = text.find(marker);
    if (at != std::string::npos) text.replace(at, marker.size(), with);
}

}  // namespace

PersonalSettingManager::PersonalSettingManager() : _clock(system_seconds) {}

PersonalSettingManager::~PersonalSettingManager() = default;

int PersonalSettingManager::initialize() {
    auto loops = messageloop::message_loop_manager();
    boost::shared_ptr<boost::asio::io_context> ios = loops ? loops->get_worker_ios() : nullptr;
    if (!ios) return 6;
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _ios = ios;
    _save_timer = boost::make_shared<timer::AsyncTimer>(*_ios);
    return 0;
}

void PersonalSettingManager::uninitialize() {
    (void)commit_to_file();
    clear_user_config();
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _save_timer.reset();
    _ios.reset();
}

int PersonalSettingManager::load_user_config(const std::string& user_folder, const std::string& app_folder) {
    if (!BASE_CHECK(!user_folder.empty()) || !BASE_CHECK(!app_folder.empty())) return 7;
    try {
        std::string path;
        {
            boost::recursive_mutex::scoped_lock lock(_mutex);
            _user_dir = user_folder;
            _app_dir = app_folder;
            path = SettingsFile::join(_user_dir, PERSONAL_SETTING_FILE_NAME);
        }
        if (!boost::filesystem::exists(path)) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalSettingManager::load_user_config file is not exist");
            std::string error;
            if (!SettingsFile::create_empty(path, error)) throw std::runtime_error(error);
        }
        return load_user_config_internal();
    } catch (const std::exception& e) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "PersonalSettingManager::load_user_config exception[%s]", e.what());
        return 1;
    }
}

int PersonalSettingManager::load_user_config_internal() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (!BASE_CHECK(!_user_dir.empty()) || !BASE_CHECK(!_app_dir.empty())) return 5;
    if (_dirty_data) internal_log(LOG_ERROR, BASE_LOG_TAGS, "load personal setting fail: dirty data");
    _dirty_data = false;
    _map_setting_data.clear();
    _map_lirrabrowser_data.clear();
    _map_default_data.clear();
    if (load_default_setting() != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "load default personal setting failed");
    } else {
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "load default personal setting succeed");
    }
    (void)init_setting_file_path();
    const int rc = load_setting(_setting_file_path);
    if (rc != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "load personal setting failed");
        _load_state = LoadState::kUnreadable;
    } else {
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "load personal setting succeed");
        _load_state = _map_setting_data.empty() ? LoadState::kEmpty : LoadState::kLoaded;
    }
    (void)try_to_backup_setting();
    return 0;
}

int PersonalSettingManager::load_default_setting() {
    std::string folder = _resource_folder.empty() ? platform::get_res_file_path() : _resource_folder;
    if (!BASE_CHECK(!folder.empty())) return 1;
    const std::string path = SettingsFile::join(folder, PERSONAL_SETTING_DEFAULT_FILE_NAME);
    try {
        std::string content, error;
        if (!SettingsFile::read(path, content, error)) throw std::runtime_error(error + " " + path);
        if (content.empty()) return 1;
        std::string plain;
        if (!BASE_CHECK(SettingsEnvelope::open(content, SettingFamily::kPersonal, plain) == 0)) return 1;
        if (plain.empty()) return 0;
        boost::property_tree::ptree document;
        SettingsXml::read(plain, document);
        const int rc = parse_config(document, _map_default_data);
        if (!BASE_CHECK(rc == 0)) return rc;
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalSettingManager::load_setting exception[%s]", e.what());
        return 1;
    }
}

int PersonalSettingManager::init_setting_file_path() {
    if (!BASE_CHECK(!_user_dir.empty())) return 1;
    _setting_file_path = SettingsFile::join(_user_dir, PERSONAL_SETTING_FILE_NAME);
    return 0;
}

int PersonalSettingManager::load_setting(const std::string& path) {
    if (!BASE_CHECK(!path.empty())) return 1;
    try {
        std::string content, error;
        if (!SettingsFile::read(path, content, error)) throw std::runtime_error(error);
        if (content.empty()) return 0;
        std::string plain;
        if (!BASE_CHECK(SettingsEnvelope::open(content, SettingFamily::kPersonal, plain) == 0)) return 1;
        if (!plain.empty()) {
            internal_log(LOG_NOTICE, BASE_LOG_TAGS, "PersonalSettingManager::load_setting,path:[%s]", path.c_str());
            boost::property_tree::ptree document;
            SettingsXml::read(plain, document);
            const int rc = parse_config(document, _map_setting_data);
            if (!BASE_CHECK(rc == 0)) return rc;
        }
        long long size = 0, mtime = 0;
        file_facts(path, size, mtime);
        internal_log(LOG_NOTICE, BASE_LOG_TAGS,
                     "PersonalSettingManager::load_setting [setting_file_size = %lld][setting_file_mtime = "
                     "%lld][_map_setting_data.size() = %d]",
                     size, mtime, static_cast<int>(_map_setting_data.size()));
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalSettingManager::load_setting exception[%s]", e.what());
        return 1;
    }
}

// The backup comes back only for a file that is missing, empty or unreadable; a readable
// file that holds the defaults is the user's choice and stays.
int PersonalSettingManager::try_to_backup_setting() {
    bool need_backup = true;
    (void)read_app_bool("application", "need_to_backup_personal_setting", need_backup);
    if (!need_backup) return 0;
    const std::string backup = _setting_file_path + ".bak";
    boost::system::error_code ec;
    if (_load_state != LoadState::kLoaded) {
        if (boost::filesystem::exists(backup, ec)) {
            _map_setting_data.clear();
            if (load_setting(backup) == 0 && !_map_setting_data.empty()) _load_state = LoadState::kLoaded;
        }
        return 0;
    }
    long long size = 0, mtime = 0;
    file_facts(_setting_file_path, size, mtime);
    if (size < 1) return 0;
    if (settings_equal(_map_setting_data, _map_default_data)) return 0;
    long long backup_size = 0, backup_mtime = 0;
    file_facts(backup, backup_size, backup_mtime);
    if (backup_size >= 0 && backup_mtime + kBackupRefreshSeconds > _clock()) return 0;
    std::string content, error;
    if (!SettingsFile::read(_setting_file_path, content, error) || !SettingsFile::replace(backup, content, error)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "try_to_backup_setting copy_file exception[%s]", error.c_str());
        return 1;
    }
    return 0;
}

int PersonalSettingManager::get_string(const std::string& section, const std::string& option, std::string& value) {
    if (!BASE_CHECK(!section.empty()) || !BASE_CHECK(!option.empty())) return 7;
    boost::recursive_mutex::scoped_lock lock(_mutex);
    std::string found;
    if (get_string_internal(section, option, found) != 0) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "Can not find personal setting [%s:%s], please check it",
                     section.c_str(), option.c_str());
        return 1;
    }
    replace_first(found, kUserDirMarker, _user_dir);
    replace_first(found, kAppDirMarker, _app_dir);
    value = found;
    return 0;
}

int PersonalSettingManager::get_string_internal(const std::string& section, const std::string& option,
                                                std::string& value) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    const PersonalSettingItemKey key{section, option};
    auto found = _map_setting_data.find(key);
    if (found == _map_setting_data.end()) {
        found = _map_default_data.find(key);
        if (found == _map_default_data.end()) return 1;
    }
    value = found->second;
    return 0;
}

bool PersonalSettingManager::is_valid_key(const std::string& option) {
    return option.find('[') == std::string::npos && option.find(']') == std::string::npos;
}

int PersonalSettingManager::set_string(const std::string& section, const std::string& option,
                                       const std::string& value) {
    if (!BASE_CHECK(!section.empty()) || !BASE_CHECK(!option.empty()) || !BASE_CHECK(is_valid_key(option))) return 7;
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "PersonalSettingManager::set_string\xEF\xBC\x9Awrite %s:%s",
                 section.c_str(), option.c_str());
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _map_setting_data[PersonalSettingItemKey{section, option}] = value;
    _dirty_data = true;
    NotifyCenter::notify_setting_change(section, option, value);
    (void)start_save_setting_timer(_save_delay_ms);
    return 0;
}

int PersonalSettingManager::start_save_setting_timer(int delay_ms) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (!BASE_CHECK(_save_timer)) return 5;
    boost::shared_ptr<PersonalSettingManager> self = shared_from_this();
    return _save_timer->start(delay_ms, false, [self] { self->on_save_setting_timer(); });
}

void PersonalSettingManager::on_save_setting_timer() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (_load_state == LoadState::kUnreadable) {
        internal_log(LOG_WARNING, BASE_LOG_TAGS,
                     "PersonalSettingManager keeps the unreadable settings file until an explicit save");
    } else {
        (void)commit_to_file();
    }
    if (_save_timer) (void)_save_timer->cancel();
}

int PersonalSettingManager::commit_to_file() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (!_dirty_data || _map_setting_data.empty()) {
        internal_log(LOG_WARNING, BASE_LOG_TAGS,
                     "PersonalSettingManager::commit_to_file error [_dirty_data=%d][_map_setting_data.size()=%d]",
                     _dirty_data ? 1 : 0, static_cast<int>(_map_setting_data.size()));
        return 2;
    }
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "sava personal setting to file");
    if (save_to_file() == 0) {
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "sava personal setting to file succeed");
        _dirty_data = false;
        _load_state = LoadState::kLoaded;
    }
    return 0;
}

int PersonalSettingManager::save_to_file() {
    if (!BASE_CHECK(!_user_dir.empty())) return 1;
    const std::string path = SettingsFile::join(_user_dir, PERSONAL_SETTING_FILE_NAME);
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "save personal setting:[%s] setting size: %d", path.c_str(),
                 static_cast<int>(_map_setting_data.size()));
    boost::property_tree::ptree document;
    const int rc = compose_config(document);
    if (!BASE_CHECK(rc == 0)) return rc;
    std::string sealed;
    if (!BASE_CHECK(SettingsEnvelope::seal(SettingsXml::write(document), SettingFamily::kPersonal, sealed))) return 1;
    std::string error;
    if (!SettingsFile::replace(path, sealed, error)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "save personal setting:[%s] failed[%s]", path.c_str(), error.c_str());
        return 1;
    }
    long long size = 0, mtime = 0;
    file_facts(path, size, mtime);
    internal_log(LOG_NOTICE, BASE_LOG_TAGS, "save personal [setting_file_size=%lld][setting_file_mtime=%lld]", size,
                 mtime);
    return 0;
}

void PersonalSettingManager::clear_user_config() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _user_dir.clear();
    _app_dir.clear();
    _map_default_data.clear();
    _map_setting_data.clear();
    _map_lirrabrowser_data.clear();
    _load_state = LoadState::kEmpty;
    if (_save_timer) (void)_save_timer->cancel();
}

int PersonalSettingManager::stop_save_setting_timer() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (!_save_timer) return 5;
    (void)_save_timer->cancel();
    return 0;
}

bool PersonalSettingManager::settings_equal(const SettingMap& a, const SettingMap& b) { return a == b; }

void PersonalSettingManager::set_resource_folder(const std::string& folder) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _resource_folder = folder;
}

void PersonalSettingManager::set_save_delay_ms(int delay_ms) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _save_delay_ms = delay_ms;
}

void PersonalSettingManager::set_clock(int64_t (*clock)()) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _clock = clock != nullptr ? clock : system_seconds;
}

}  // namespace setting
}  // namespace base
