#include "merrowsdk/setting/personal_setting_manager.h"

#include "merrowsdk/base/sync_sdk_code.h"

namespace setting {

int PersonalSettingManager::set_setting_function(GetSettingFunction get, SetSettingFunction set,
                                                 CommitSettingFunction commit) {
    if (!MERROW_CHECK(get != nullptr && set != nullptr && commit != nullptr)) {
        return 7;
    }
    _get = get;
    _set = set;
    _commit = commit;
    return 0;
}

int PersonalSettingManager::get_string(const std::string& section, const std::string& key, std::string& value) {
    if (_get == nullptr) {
        return 5;
    }
    _get(true, section, key, value);
    return 0;
}

int PersonalSettingManager::set_string(const std::string& section, const std::string& key,
                                       const std::string& value) {
    if (_set == nullptr) {
        return 5;
    }
    _set(true, section, key, value);
    return 0;
}

int PersonalSettingManager::commit_to_file() {
    if (_commit == nullptr) {
        return 5;
    }
    _commit(true);
    return 0;
}

}  // namespace setting
