#include "base/setting/debug_setting_manager.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/setting/settings_envelope.h"
#include "base/setting/settings_file.h"

base::SafeRefcountObject<base::setting::DebugSettingManager> g_object_debug_setting_manager;

namespace utility {
boost::shared_ptr<base::setting::DebugSettingManager> get_debug_setting_manager() {
    return g_object_debug_setting_manager.get();
}
}  // namespace utility

namespace base {
namespace setting {

const char* const DEBUG_SETTING_FILE_NAME = "DebugSet.db";

namespace {

int64_t system_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool parse_int64(const std::string& text, int64_t& out) {
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos) return false;
    const std::string digits = text.substr(begin, end - begin + 1);
    errno = 0;
    char* stop = nullptr;
    const long long v = std::strtoll(digits.c_str(), &stop, 10);
    if (errno != 0 || stop == digits.c_str() || *stop != '\0') return false;
    out = v;
    return true;
}

}  // namespace

DebugSettingManager::DebugSettingManager()
    : _tree(std::make_unique<boost::property_tree::ptree>()), _clock(system_seconds) {}

DebugSettingManager::~DebugSettingManager() = default;

int DebugSettingManager::initialize() { return 0; }

void DebugSettingManager::uninitialize() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _tree->clear();
}

void DebugSettingManager::set_clock(std::function<int64_t()> clock) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    _clock = clock ? std::move(clock) : std::function<int64_t()>(system_seconds);
}

int DebugSettingManager::load_data(const std::string& folder) {
    if (!BASE_CHECK(!folder.empty())) return 7;
    const std::string path = SettingsFile::join(folder, DEBUG_SETTING_FILE_NAME);
    try {
        boost::system::error_code ec;
        if (!boost::filesystem::exists(path, ec) || ec) return 0;
        std::string content, error;
        if (!SettingsFile::read(path, content, error)) throw std::runtime_error(error);
        if (content.empty()) return 1;
        std::string plain;
        if (!BASE_CHECK(SettingsEnvelope::open(content, SettingFamily::kDebug, plain) == 0)) return 1;
        if (!plain.empty()) {
            boost::property_tree::ptree parsed;
            std::istringstream in(plain);
            boost::property_tree::ini_parser::read_ini(in, parsed);
            boost::recursive_mutex::scoped_lock lock(_mutex);
            _tree->swap(parsed);
        }
        boost::recursive_mutex::scoped_lock lock(_mutex);
        int64_t expiry = 0;
        if (!_tree->empty() && get_int64("general", "enable_time", expiry) == 0 && _clock() > expiry) {
            internal_log(LOG_NOTICE, BASE_LOG_TAGS, "DebugSet.db \xE6\x9C\x89\xE6\x95\x88\xE6\x9C\x9F\xE8\xBF\x87\xE6\x9C\x9F\xEF\xBC\x81");
            _tree->clear();
        }
    } catch (const std::exception&) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "load debug set exception %s", path.c_str());
    }
    return 0;
}

int DebugSettingManager::find(const std::string& section, const std::string& key, std::string& text) {
    if (_tree->empty()) return 2;
    if (!BASE_CHECK(!section.empty()) || !BASE_CHECK(!key.empty())) return 7;
    const auto s = _tree->find(section);
    if (s == _tree->not_found()) return 2;
    const auto k = s->second.find(key);
    if (k == s->second.not_found()) return 2;
    text = k->second.data();
    return 0;
}

int DebugSettingManager::get_string(const std::string& section, const std::string& key, std::string& value) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    return find(section, key, value);
}

// A number is true unless 0; otherwise only "true" and "false" convert.
int DebugSettingManager::get_bool(const std::string& section, const std::string& key, bool& value) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    std::string text;
    const int rc = find(section, key, text);
    if (rc != 0) return rc;
    int64_t number = 0;
    if (parse_int64(text, number)) {
        value = number != 0;
    } else if (text == "true" || text == "false") {
        value = text == "true";
    } else {
        return 2;
    }
    return 0;
}

int DebugSettingManager::get_int(const std::string& section, const std::string& key, int32_t& value) {
    int64_t wide = 0;
    const int rc = get_int64(section, key, wide);
    if (rc != 0) return rc;
    if (wide < INT32_MIN || wide > INT32_MAX) return 2;
    value = static_cast<int32_t>(wide);
    return 0;
}

int DebugSettingManager::get_int64(const std::string& section, const std::string& key, int64_t& value) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    std::string text;
    const int rc = find(section, key, text);
    if (rc != 0) return rc;
    return parse_int64(text, value) ? 0 : 2;
}

}  // namespace setting
}  // namespace base
