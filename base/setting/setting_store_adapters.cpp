#include "base/setting/setting_store_adapters.h"

#include <memory>

#include "base/setting/app_setting_manager.h"
#include "base/setting/debug_setting_manager.h"
#include "base/setting/personal_setting_manager.h"

namespace base {
namespace setting {

namespace {

class DebugStore : public util::DebugSettingStore {
public:
    explicit DebugStore(boost::shared_ptr<DebugSettingManager> manager) : _manager(std::move(manager)) {}
    int get_string(const std::string& s, const std::string& k, std::string& v) override {
        return _manager->get_string(s, k, v);
    }
    int get_int(const std::string& s, const std::string& k, int32_t& v) override { return _manager->get_int(s, k, v); }
    int get_bool(const std::string& s, const std::string& k, bool& v) override { return _manager->get_bool(s, k, v); }
    int get_int64(const std::string& s, const std::string& k, int64_t& v) override {
        return _manager->get_int64(s, k, v);
    }

private:
    boost::shared_ptr<DebugSettingManager> _manager;
};

class AppStore : public util::AppSettingStore {
public:
    explicit AppStore(boost::shared_ptr<AppSettingManager> manager) : _manager(std::move(manager)) {}
    int get_string(const std::string& s, const std::string& k, std::string& v) override {
        return _manager->get_string(s, k, v);
    }
    int set_string(const std::string& s, const std::string& k, const std::string& v) override {
        return _manager->set_string(s, k, v);
    }
    int commit_to_file() override { return _manager->commit_to_file(); }

private:
    boost::shared_ptr<AppSettingManager> _manager;
};

class PersonalStore : public util::PersonalSettingStore {
public:
    explicit PersonalStore(boost::shared_ptr<PersonalSettingManager> manager) : _manager(std::move(manager)) {}
    int get_string(const std::string& s, const std::string& k, std::string& v) override {
        return _manager->get_string(s, k, v);
    }
    int set_string(const std::string& s, const std::string& k, const std::string& v) override {
        return _manager->set_string(s, k, v);
    }
    int get_lirrabrowser_string(const std::string& s, const std::string& k, std::string& v) override {
        return _manager->get_lirrabrowser_string(s, k, v);
    }
    int commit_to_file() override { return _manager->commit_to_file(); }

private:
    boost::shared_ptr<PersonalSettingManager> _manager;
};

}  // namespace

util::SettingStores running_setting_stores() {
    util::SettingStores stores;
    if (auto debug = utility::get_debug_setting_manager()) stores.debug = std::make_shared<DebugStore>(debug);
    if (auto app = utility::get_app_setting_manager()) stores.app = std::make_shared<AppStore>(app);
    if (auto personal = utility::get_personal_setting_manager()) {
        stores.personal = std::make_shared<PersonalStore>(personal);
    }
    return stores;
}

}  // namespace setting
}  // namespace base
