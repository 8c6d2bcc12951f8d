// The previous client's personal settings, read into a table of their own for the old-client
// data import. That file is only ever read.
#include <memory>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/setting/personal_setting_manager.h"
#include "base/setting/settings_file.h"
#include "base/setting/settings_xml.h"
#include "base/util/base64.h"
#include "base/util/digest.h"
#include "base/util/rc4_cipher.h"

namespace base {
namespace setting {

const wchar_t* const PERSONAL_SETTING_KEY1 = L"\u9752\u5c71\u9690\u9690\u6c34\u8fe2\u8fe2";

namespace {

using boost::property_tree::ptree;

const char* const kAttributes = "<xmlattr>";
const char* const kOldRoot = "Setting";

std::string element_name(const ptree& element) {
    const auto attributes = element.find(kAttributes);
    if (attributes == element.not_found()) return std::string();
    const auto name = attributes->second.find(PERSONAL_SETTING_XML_PROP_NAME1);
    return name == attributes->second.not_found() ? std::string() : name->second.data();
}

// The key phrase as the previous client passed it on: its wide characters read as a narrow,
// zero-terminated byte string.
std::string old_client_key_text() {
    const auto* bytes = reinterpret_cast<const char*>(PERSONAL_SETTING_KEY1);
    std::string text;
    for (size_t i = 0; bytes[i] != '\0'; ++i) text += bytes[i];
    return text;
}

// The raw MD5 digest read as a zero-terminated string and padded back to 16 bytes.
std::string old_client_raw_key() {
    std::string digest = util::md5_raw_key(old_client_key_text());
    const size_t zero = digest.find('\0');
    if (zero != std::string::npos) {
        for (size_t i = zero; i < digest.size(); ++i) digest[i] = '\0';
    }
    return digest;
}

std::string compact_json(const ptree& tree) {
    std::ostringstream out;
    boost::property_tree::write_json(out, tree, false);
    std::string text = out.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

int PersonalSettingManager::load_lirrabrowser_setting(const std::string& path) {
    try {
        std::string content, error;
        if (!SettingsFile::read(path, content, error)) throw std::runtime_error(error);
        if (content.empty()) return 0;
        int length = 0;
        std::unique_ptr<unsigned char[]> decoded(
            util::base64_decode(content.data(), static_cast<int>(content.size()), &length));
        if (!BASE_CHECK(decoded != nullptr)) return 1;
        const std::string plain = util::rc4_lirrabrowser_crypt(
            std::string(reinterpret_cast<const char*>(decoded.get()), static_cast<size_t>(length)), old_client_raw_key());
        if (plain.empty()) return 0;
        ptree document;
        SettingsXml::read(plain, document);
        boost::recursive_mutex::scoped_lock lock(_mutex);
        const int rc = parse_lirrabrowser_config(document, _map_lirrabrowser_data);
        if (!BASE_CHECK(rc == 0)) return rc;
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalSettingManager::load_lirrabrowser_setting exception[%s]",
                     e.what());
        return 1;
    }
}

int PersonalSettingManager::get_lirrabrowser_string(const std::string& section, const std::string& option,
                                                    std::string& value) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    const auto found = _map_lirrabrowser_data.find(PersonalSettingItemKey{section, option});
    if (found == _map_lirrabrowser_data.end()) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "Can not find lirrabrowser personal setting [%s:%s], please check it",
                     section.c_str(), option.c_str());
        return 1;
    }
    value = found->second;
    return 0;
}

int PersonalSettingManager::parse_lirrabrowser_config(const ptree& document, SettingMap& table) {
    try {
        const auto root = document.find(kOldRoot);
        if (root == document.not_found()) throw std::runtime_error("No such node (Setting)");
        for (const auto& child : root->second) {
            if (child.first == kAttributes) continue;
            const std::string section = element_name(child.second);
            if (!section.empty()) (void)parse_lirrabrowser_option_list(section, child.second, table);
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalSettingManager::parse_lirrabrowser_config exception[%s]",
                     e.what());
        return 1;
    }
    return 0;
}

int PersonalSettingManager::parse_lirrabrowser_option_list(const std::string& section, const ptree& element,
                                                           SettingMap& table) {
    try {
        for (const auto& child : element) {
            if (child.first == kAttributes) continue;
            const std::string option = element_name(child.second);
            if (option.empty()) continue;
            ptree value_tree;
            (void)parse_node_json(option, child.second, value_tree);
            std::string value = value_tree.empty() ? std::string() : compact_json(value_tree);
            if (value.empty()) value = value_tree.data();
            table[PersonalSettingItemKey{section, option}] = value;
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalSettingManager::parse_lirrabrowser_option_list exception[%s]",
                     e.what());
        return 1;
    }
    return 0;
}

int PersonalSettingManager::parse_node_json(const std::string& option, const ptree& element, ptree& result) {
    try {
        for (const auto& child : element) {
            if (child.first == kAttributes) continue;
            const std::string name = element_name(child.second);
            if (child.first != PERSONAL_SETTING_XML_PROP_NAME7) {
                if (!name.empty()) {
                    result.add(ptree::path_type(name, '.'), child.second.data());
                } else {
                    result = child.second;
                }
                continue;
            }
            ptree nested;
            (void)parse_node_json(option, child.second, nested);
            if (name.empty()) {
                result = nested;
            } else {
                result.put_child(ptree::path_type(name, '.'), nested);
            }
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalSettingManager::parse_node_json exception[%s]", e.what());
        return 1;
    }
    return 0;
}

}  // namespace setting
}  // namespace base
