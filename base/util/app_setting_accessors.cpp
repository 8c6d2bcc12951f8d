
#include "base/internal_log.h"
#include "base/util/setting_accessors.h"
#include "base/util/setting_store.h"
#include "base/util/setting_value_text.h"
#include "base/util/url_encoding.h"

namespace base {
namespace util {

namespace {

constexpr char kUrlSection[] = "url";

// The debug store answers first; a value it cannot convert counts as absent there.
template <typename T, typename Read>
bool read_debug(const SettingStores& stores, Read read, T& value) {
    if (!stores.debug) {
        return false;
    }
    try {
        T found = value;
        if (read(*stores.debug, found) == 0) {
            value = found;
            return true;
        }
    } catch (const std::exception& e) {
        internal_log(LOG_WARNING, BASE_LOG_TAGS, "get_app_setting_value_by_key debug value ignored[%s]", e.what());
    }
    return false;
}

// Steps 2 to 5 of every application read: the stored text converted by `convert`.
template <typename T, typename Convert>
int read_app_text(const SettingStores& stores, const std::string& section, const std::string& key, T& value,
                  Convert convert) {
    if (!stores.app) {
        return 1;
    }
    std::string text;
    const int code = stores.app->get_string(section, key, text);
    if (code != 0) {
        return code;
    }
    std::string error;
    if (!convert(text, value, error)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_app_setting_value_by_key [%s][%s] exception[%s]",
                     section.c_str(), key.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

int write_app_text(const std::string& section, const std::string& key, const std::string& text) {
    const SettingStores stores = current_setting_stores();
    if (!stores.app) {
        return 1;
    }
    return stores.app->set_string(section, key, text);
}

}  // namespace

int get_app_setting_value_by_key(const std::string& section, const std::string& key, std::string& value,
                                 bool decode) {
    const SettingStores stores = current_setting_stores();
    if (read_debug(stores, [&](DebugSettingStore& s, std::string& v) { return s.get_string(section, key, v); },
                   value)) {
        return 0;
    }
    const bool url_section = section == kUrlSection;
    return read_app_text(stores, section, key, value, [&](const std::string& text, std::string& out, std::string&) {
        out = (!text.empty() && (decode || url_section)) ? url_decode(text) : text;
        return true;
    });
}

int get_app_setting_value_by_key(const std::string& section, const std::string& key, int32_t& value) {
    const SettingStores stores = current_setting_stores();
    if (read_debug(stores, [&](DebugSettingStore& s, int32_t& v) { return s.get_int(section, key, v); }, value)) {
        return 0;
    }
    return read_app_text(stores, section, key, value, text_to_number<int32_t>);
}

int get_app_setting_value_by_key(const std::string& section, const std::string& key, bool& value) {
    const SettingStores stores = current_setting_stores();
    if (read_debug(stores, [&](DebugSettingStore& s, bool& v) { return s.get_bool(section, key, v); }, value)) {
        return 0;
    }
    return read_app_text(stores, section, key, value, text_to_app_bool);
}

int get_app_setting_value_by_key(const std::string& section, const std::string& key, int64_t& value) {
    const SettingStores stores = current_setting_stores();
    if (read_debug(stores, [&](DebugSettingStore& s, int64_t& v) { return s.get_int64(section, key, v); }, value)) {
        return 0;
    }
    return read_app_text(stores, section, key, value, text_to_number<int64_t>);
}

int set_app_setting_value_by_key(const std::string& section, const std::string& key, const std::string& value,
                                 bool encode) {
    return write_app_text(section, key, (encode && !value.empty()) ? url_encode(value) : value);
}

int set_app_setting_value_by_key(const std::string& section, const std::string& key, const char* value,
                                 bool encode) {
    return set_app_setting_value_by_key(section, key, std::string(value ? value : ""), encode);
}

int set_app_setting_value_by_key(const std::string& section, const std::string& key, bool value) {
    return write_app_text(section, key, value ? "1" : "0");
}

int set_app_setting_value_by_key(const std::string& section, const std::string& key, int32_t value) {
    return write_app_text(section, key, std::to_string(value));
}

int set_app_setting_value_by_key(const std::string& section, const std::string& key, int64_t value) {
    return write_app_text(section, key, std::to_string(value));
}

int set_app_setting_value_by_key(const std::string& section, const std::string& key, uint64_t value) {
    return write_app_text(section, key, std::to_string(value));
}

int save_app_setting_data() {
    const SettingStores stores = current_setting_stores();
    return stores.app ? stores.app->commit_to_file() : 1;
}

}  // namespace util
}  // namespace base
