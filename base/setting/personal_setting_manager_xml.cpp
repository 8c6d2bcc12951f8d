// The documents of PersonalSettingManager: the current "setting" file with its "Section" and
// "Option" elements.
#include <map>

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/setting/personal_setting_manager.h"

namespace base {
namespace setting {

const char* const PERSONAL_SETTING_XML_KEY1 = "setting";
const char* const PERSONAL_SETTING_XML_KEY2 = "Section";
const char* const PERSONAL_SETTING_XML_KEY3 = "Option";
const char* const PERSONAL_SETTING_XML_PROP_NAME1 = "name";
const char* const PERSONAL_SETTING_XML_PROP_NAME2 = "String";
const char* const PERSONAL_SETTING_XML_PROP_NAME3 = "Bool";
const char* const PERSONAL_SETTING_XML_PROP_NAME4 = "Int";
const char* const PERSONAL_SETTING_XML_PROP_NAME5 = "Int64";
const char* const PERSONAL_SETTING_XML_PROP_NAME6 = "UInt64";
const char* const PERSONAL_SETTING_XML_PROP_NAME7 = "Data";
const char* const PERSONAL_SETTING_VERSION_KEY = "ver";
const char* const PERSONAL_SETTING_VERSION_VALUE = "1.0";

namespace {

const char* const kAttributes = "<xmlattr>";

using boost::property_tree::ptree;

ptree attributes_with(const char* name, const std::string& value) {
    ptree attributes;
    attributes.push_back(std::make_pair(name, ptree(value)));
    return attributes;
}

// The "name" attribute of an element, or empty.
std::string element_name(const boost::property_tree::ptree& element) {
    const auto attributes = element.find(kAttributes);
    if (attributes == element.not_found()) return std::string();
    const auto name = attributes->second.find(PERSONAL_SETTING_XML_PROP_NAME1);
    return name == attributes->second.not_found() ? std::string() : name->second.data();
}

}  // namespace

int PersonalSettingManager::parse_config(const boost::property_tree::ptree& document, SettingMap& table) {
    try {
        const auto root = document.find(PERSONAL_SETTING_XML_KEY1);
        if (root == document.not_found()) throw std::runtime_error("No such node (setting)");
        for (const auto& child : root->second) {
            if (child.first == kAttributes) continue;
            const std::string section = element_name(child.second);
            if (!section.empty()) (void)parse_option_list(section, child.second, table);
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalSettingManager::parse_config exception[%s]", e.what());
        return 1;
    }
    return 0;
}

int PersonalSettingManager::parse_option_list(const std::string& section, const boost::property_tree::ptree& element,
                                              SettingMap& table) {
    static const char* const kValueTags[] = {PERSONAL_SETTING_XML_PROP_NAME2, PERSONAL_SETTING_XML_PROP_NAME3,
                                             PERSONAL_SETTING_XML_PROP_NAME4, PERSONAL_SETTING_XML_PROP_NAME5,
                                             PERSONAL_SETTING_XML_PROP_NAME6};
    try {
        for (const auto& child : element) {
            if (child.first == kAttributes) continue;
            const std::string option = element_name(child.second);
            if (option.empty()) continue;
            std::string value;
            for (const char* tag : kValueTags) {
                const auto found = child.second.find(tag);
                if (found != child.second.not_found()) {
                    value = found->second.data();
                    break;
                }
            }
            table[PersonalSettingItemKey{section, option}] = value;
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalSettingManager::parse_option_list exception[%s]", e.what());
        return 1;
    }
    return 0;
}

// Names are attribute values here, so any text survives the round trip.
int PersonalSettingManager::compose_config(boost::property_tree::ptree& document) {
    try {
        std::map<std::string, std::map<std::string, std::string>> sections;
        for (const auto& item : _map_setting_data) {
            if (item.first.section.empty() || item.first.option.empty()) continue;
            sections[item.first.section][item.first.option] = item.second;
        }
        ptree root;
        root.push_back(std::make_pair(kAttributes, attributes_with(PERSONAL_SETTING_VERSION_KEY,
                                                                   PERSONAL_SETTING_VERSION_VALUE)));
        for (const auto& section : sections) {
            ptree section_element;
            section_element.push_back(
                std::make_pair(kAttributes, attributes_with(PERSONAL_SETTING_XML_PROP_NAME1, section.first)));
            for (const auto& option : section.second) {
                ptree option_element;
                option_element.push_back(
                    std::make_pair(kAttributes, attributes_with(PERSONAL_SETTING_XML_PROP_NAME1, option.first)));
                option_element.push_back(std::make_pair(PERSONAL_SETTING_XML_PROP_NAME2, ptree(option.second)));
                section_element.push_back(std::make_pair(PERSONAL_SETTING_XML_KEY3, option_element));
            }
            root.push_back(std::make_pair(PERSONAL_SETTING_XML_KEY2, section_element));
        }
        document.push_back(std::make_pair(PERSONAL_SETTING_XML_KEY1, root));
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalSettingManager::compose_config exception[%s]", e.what());
        return 1;
    }
    return 0;
}

}  // namespace setting
}  // namespace base
