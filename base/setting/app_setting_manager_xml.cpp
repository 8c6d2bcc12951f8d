// The settings document of AppSettingManager: "cfg_root" with one element per section whose
// attributes are the section's keys.
#include <map>

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/setting/app_setting_manager.h"
#include "base/setting/settings_xml.h"

namespace base {
namespace setting {

namespace {
const char* const kAttributes = "<xmlattr>";
}  // namespace

int AppSettingManager::parse_config(const boost::property_tree::ptree& document, SettingMap& target) {
    try {
        const auto root = document.find(APP_SETTING_XML_KEY1);
        if (root == document.not_found()) throw std::runtime_error("No such node (cfg_root)");
        for (const auto& child : root->second) {
            if (child.first == kAttributes || child.first == "<xmlcomment>" || child.first.empty()) continue;
            (void)parse_prop_list(child.first, child.second, target);
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "AppSettingManager::parse_config exception[%s]", e.what());
        return 1;
    }
    return 0;
}

int AppSettingManager::parse_prop_list(const std::string& section, const boost::property_tree::ptree& element,
                                       SettingMap& target) {
    try {
        const auto attributes = element.find(kAttributes);
        if (attributes == element.not_found()) throw std::runtime_error("No such node (<xmlattr>)");
        for (const auto& attribute : attributes->second) {
            if (attribute.first.empty()) continue;
            target[AppSettingItemKey{section, attribute.first}] = attribute.second.data();
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "AppSettingManager::parse_prop_list exception[%s]", e.what());
        return 1;
    }
    if (!section.empty() && section != APP_SETTING_XML_KEY2) {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        _cfg_type_versions.emplace(section, 0);
    }
    return 0;
}

// Trees are built node by node, never through "."-separated paths, so a "." in a name stays
// part of that name. Names that XML cannot hold are left out of the file, with a log line.
int AppSettingManager::compose_config(boost::property_tree::ptree& document) {
    try {
        std::map<std::string, std::map<std::string, std::string>> sections;
        for (const auto& item : _local_values) {
            if (item.first.section.empty() || item.first.key.empty()) continue;
            if (!SettingsXml::is_name(item.first.section) || !SettingsXml::is_name(item.first.key)) {
                internal_log(LOG_ERROR, BASE_LOG_TAGS, "AppSettingManager::compose_config skips [%s:%s]",
                             item.first.section.c_str(), item.first.key.c_str());
                continue;
            }
            sections[item.first.section][item.first.key] = item.second;
        }
        boost::property_tree::ptree root;
        boost::property_tree::ptree root_attributes;
        root_attributes.push_back(std::make_pair(APP_SETTING_VERSION_KEY, boost::property_tree::ptree(APP_SETTING_VERSION_VALUE)));
        root.push_back(std::make_pair(kAttributes, root_attributes));
        for (const auto& section : sections) {
            boost::property_tree::ptree attributes;
            for (const auto& value : section.second) {
                attributes.push_back(std::make_pair(value.first, boost::property_tree::ptree(value.second)));
            }
            boost::property_tree::ptree element;
            element.push_back(std::make_pair(kAttributes, attributes));
            root.push_back(std::make_pair(section.first, element));
        }
        document.push_back(std::make_pair(APP_SETTING_XML_KEY1, root));
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "AppSettingManager::compose_config exception[%s]", e.what());
        return 1;
    }
    return 0;
}

}  // namespace setting
}  // namespace base
