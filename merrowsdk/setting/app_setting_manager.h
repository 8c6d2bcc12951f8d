#pragma once

#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>

namespace setting {

// The host's setting functions: personal flag, section, key and the value.
typedef bool (*GetSettingFunction)(bool personal, std::string section, std::string key, std::string& value);
typedef bool (*SetSettingFunction)(bool personal, std::string section, std::string key, std::string value);
typedef bool (*CommitSettingFunction)(bool personal);

// Application settings, answered by the host (the engine keeps no settings file).
class AppSettingManager : private boost::noncopyable, public boost::enable_shared_from_this<AppSettingManager> {
public:
    virtual ~AppSettingManager() = default;
    int initialize(const char* /*text*/) { return 0; }
    void uninitialize() {}
    int set_setting_function(GetSettingFunction get, SetSettingFunction set, CommitSettingFunction commit);
    // 5 without host functions; 2 when the host left the value empty.
    int get_string(const std::string& section, const std::string& key, std::string& value);
    int set_string(const std::string& section, const std::string& key, const std::string& value);
    int commit_to_file();

private:
    GetSettingFunction _get = nullptr;
    SetSettingFunction _set = nullptr;
    CommitSettingFunction _commit = nullptr;
};

}  // namespace setting
