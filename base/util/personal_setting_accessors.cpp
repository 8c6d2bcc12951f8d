#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/util/ptree_json.h"
#include "base/util/setting_accessors.h"
#include "base/util/setting_store.h"
#include "base/util/setting_value_text.h"
#include "base/util/url_encoding.h"

namespace base {
namespace util {

namespace {

using Lookup = int (PersonalSettingStore::*)(const std::string&, const std::string&, std::string&);

// Reads the text through `lookup` (the user's values, or the previous client's table) and
// converts it; the output changes only on success.
template <typename T, typename Convert>
int read_personal(Lookup lookup, const std::string& section, const std::string& key, T& value, Convert convert) {
    const SettingStores stores = current_setting_stores();
    if (!stores.personal) {
        return 1;
    }
    std::string text;
    const int code = ((*stores.personal).*lookup)(section, key, text);
    if (code != 0) {
        return code;
    }
    std::string error;
    if (!convert(text, value, error)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_personal_setting_value_by_key [%s][%s] exception[%s]",
                     section.c_str(), key.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

bool copy_text(const std::string& text, std::string& value, bool decode) {
    value = (decode && !text.empty()) ? url_decode(text) : text;
    return true;
}

int write_personal_text(const std::string& section, const std::string& key, const std::string& text) {
    const SettingStores stores = current_setting_stores();
    if (!stores.personal) {
        return 1;
    }
    return stores.personal->set_string(section, key, text);
}

constexpr Lookup kUser = &PersonalSettingStore::get_string;
constexpr Lookup kPrevious = &PersonalSettingStore::get_lirrabrowser_string;

template <typename T>
int read_number(Lookup lookup, const std::string& section, const std::string& key, T& value) {
    return read_personal(lookup, section, key, value, text_to_number<T>);
}

int read_text(Lookup lookup, const std::string& section, const std::string& key, std::string& value, bool decode) {
    return read_personal(lookup, section, key, value,
                         [decode](const std::string& text, std::string& out, std::string&) {
                             return copy_text(text, out, decode);
                         });
}

}  // namespace

int get_personal_setting_value_by_key(const std::string& section, const std::string& key, std::string& value,
                                      bool decode) {
    return read_text(kUser, section, key, value, decode);
}

int get_personal_setting_value_by_key(const std::string& section, const std::string& key, bool& value) {
    return read_personal(kUser, section, key, value, text_to_personal_bool);
}

int get_personal_setting_value_by_key(const std::string& section, const std::string& key, int32_t& value) {
    return read_number(kUser, section, key, value);
}

int get_personal_setting_value_by_key(const std::string& section, const std::string& key, int64_t& value) {
    return read_number(kUser, section, key, value);
}

int get_personal_setting_value_by_key(const std::string& section, const std::string& key, uint64_t& value) {
    return read_number(kUser, section, key, value);
}

int get_personal_setting_value_by_key(const std::string& section, const std::string& key,
                                      boost::property_tree::ptree& value) {
    return read_personal(kUser, section, key, value, text_to_tree);
}

int set_personal_setting_value_by_key(const std::string& section, const std::string& key, const std::string& value,
                                      bool encode) {
    return write_personal_text(section, key, (encode && !value.empty()) ? url_encode(value) : value);
}

int set_personal_setting_value_by_key(const std::string& section, const std::string& key, const char* value,
                                      bool encode) {
    return set_personal_setting_value_by_key(section, key, std::string(value ? value : ""), encode);
}

int set_personal_setting_value_by_key(const std::string& section, const std::string& key, bool value) {
    return write_personal_text(section, key, value ? "1" : "0");
}

int set_personal_setting_value_by_key(const std::string& section, const std::string& key, int32_t value) {
    return write_personal_text(section, key, std::to_string(value));
}

int set_personal_setting_value_by_key(const std::string& section, const std::string& key, int64_t value) {
    return write_personal_text(section, key, std::to_string(value));
}

int set_personal_setting_value_by_key(const std::string& section, const std::string& key, const uint64_t& value) {
    return write_personal_text(section, key, std::to_string(value));
}

int set_personal_setting_value_by_key(const std::string& section, const std::string& key,
                                      const boost::property_tree::ptree& value) {
    const std::string text = convert_ptree_to_string(value);
    if (text.empty()) {
        return 1;  // not representable as JSON; logged by the writer
    }
    return write_personal_text(section, key, text);
}

int save_personal_setting_data() {
    const SettingStores stores = current_setting_stores();
    return stores.personal ? stores.personal->commit_to_file() : 1;
}

int get_lirrabrowser_personal_setting_value_by_key(const std::string& section, const std::string& key,
                                                   std::string& value, bool decode) {
    return read_text(kPrevious, section, key, value, decode);
}

int get_lirrabrowser_personal_setting_value_by_key(const std::string& section, const std::string& key, bool& value) {
    return read_personal(kPrevious, section, key, value, text_to_personal_bool);
}

int get_lirrabrowser_personal_setting_value_by_key(const std::string& section, const std::string& key,
                                                   int32_t& value) {
    return read_number(kPrevious, section, key, value);
}

int get_lirrabrowser_personal_setting_value_by_key(const std::string& section, const std::string& key,
                                                   int64_t& value) {
    return read_number(kPrevious, section, key, value);
}

int get_lirrabrowser_personal_setting_value_by_key(const std::string& section, const std::string& key,
                                                   boost::property_tree::ptree& value) {
    return read_personal(kPrevious, section, key, value, text_to_tree);
}

}  // namespace util
}  // namespace base
