#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace base {
namespace util {

// What the typed settings accessors ask of the three settings stores. Answers are the
// stores' result codes: 0 found or done, 1 absent, 2 nothing (debug store) or nothing to
// save, 7 refused argument.
class DebugSettingStore {
public:
    virtual ~DebugSettingStore() = default;
    virtual int get_string(const std::string& section, const std::string& key, std::string& value) = 0;
    virtual int get_int(const std::string& section, const std::string& key, int32_t& value) = 0;
    virtual int get_bool(const std::string& section, const std::string& key, bool& value) = 0;
    virtual int get_int64(const std::string& section, const std::string& key, int64_t& value) = 0;
};

class AppSettingStore {
public:
    virtual ~AppSettingStore() = default;
    virtual int get_string(const std::string& section, const std::string& key, std::string& value) = 0;
    virtual int set_string(const std::string& section, const std::string& key, const std::string& value) = 0;
    virtual int commit_to_file() = 0;
};

class PersonalSettingStore {
public:
    virtual ~PersonalSettingStore() = default;
    virtual int get_string(const std::string& section, const std::string& key, std::string& value) = 0;
    virtual int set_string(const std::string& section, const std::string& key, const std::string& value) = 0;
    virtual int get_lirrabrowser_string(const std::string& section, const std::string& key, std::string& value) = 0;
    virtual int commit_to_file() = 0;
};

// The stores running at this moment; a missing one is null (before start-up, after
// shutdown). Each accessor call takes one snapshot and keeps it until it returns.
struct SettingStores {
    std::shared_ptr<DebugSettingStore> debug;
    std::shared_ptr<AppSettingStore> app;
    std::shared_ptr<PersonalSettingStore> personal;
};

using SettingStoreSource = SettingStores (*)();

SettingStores current_setting_stores();
// Replaces where the accessors find the stores; null restores the default source (the
// settings managers' process-wide holders). Answers the previous source.
SettingStoreSource set_setting_store_source(SettingStoreSource source);

}  // namespace util
}  // namespace base
