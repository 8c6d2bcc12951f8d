#pragma once

#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>

#include "merrowsdk/setting/app_setting_manager.h"

namespace setting {

// The signed-in user's settings, answered by the host with the personal flag set.
class PersonalSettingManager : private boost::noncopyable,
                               public boost::enable_shared_from_this<PersonalSettingManager> {
public:
    virtual ~PersonalSettingManager() = default;
    int initialize() { return 0; }
    void uninitialize() {}
    int set_setting_function(GetSettingFunction get, SetSettingFunction set, CommitSettingFunction commit);
    // 5 without host functions, else 0 (an absent key reads as the empty text).
    int get_string(const std::string& section, const std::string& key, std::string& value);
    int set_string(const std::string& section, const std::string& key, const std::string& value);
    int commit_to_file();

private:
    GetSettingFunction _get = nullptr;
    SetSettingFunction _set = nullptr;
    CommitSettingFunction _commit = nullptr;
};

}  // namespace setting
