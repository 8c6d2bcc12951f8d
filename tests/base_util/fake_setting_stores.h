#pragma once

// Settings stores that answer as the real stores do, for the accessors' tests while the
// settings managers are not part of this build.
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <boost/lexical_cast.hpp>

#include "base/util/setting_store.h"

namespace base_util_test {

using Table = std::map<std::pair<std::string, std::string>, std::string>;

inline bool refused(const std::string& section, const std::string& key) { return section.empty() || key.empty(); }

class FakeDebugStore : public base::util::DebugSettingStore {
public:
    Table values;
    int get_string(const std::string& s, const std::string& k, std::string& v) override { return get(s, k, v); }
    int get_int(const std::string& s, const std::string& k, int32_t& v) override { return get(s, k, v); }
    int get_bool(const std::string& s, const std::string& k, bool& v) override {
        std::string text;
        const int code = get(s, k, text);
        if (code == 0) {
            if (text == "true" || text == "1") v = true;
            else if (text == "false" || text == "0") v = false;
            else throw boost::bad_lexical_cast();
        }
        return code;
    }
    int get_int64(const std::string& s, const std::string& k, int64_t& v) override { return get(s, k, v); }

private:
    // Like the store: 2 when absent, the stream conversion's exception when it does not convert.
    template <typename T>
    int get(const std::string& s, const std::string& k, T& v) {
        if (refused(s, k)) return 7;
        auto it = values.find({s, k});
        if (it == values.end()) return 2;
        v = boost::lexical_cast<T>(it->second);
        return 0;
    }
};

class FakeAppStore : public base::util::AppSettingStore {
public:
    Table values;
    bool dirty = false;
    int get_string(const std::string& s, const std::string& k, std::string& v) override {
        if (refused(s, k)) return 7;
        auto it = values.find({s, k});
        if (it == values.end()) return 1;
        v = it->second;
        return 0;
    }
    int set_string(const std::string& s, const std::string& k, const std::string& v) override {
        if (refused(s, k) || k.find_first_of("[]") != std::string::npos || s != "local_info") return 7;
        values[{s, k}] = v;
        dirty = true;
        return 0;
    }
    int commit_to_file() override {
        if (!dirty) return 2;
        dirty = false;
        return 0;
    }
};

class FakePersonalStore : public base::util::PersonalSettingStore {
public:
    Table values;
    Table previous;
    bool dirty = false;
    int get_string(const std::string& s, const std::string& k, std::string& v) override { return find(values, s, k, v); }
    int set_string(const std::string& s, const std::string& k, const std::string& v) override {
        if (refused(s, k) || k.find_first_of("[]") != std::string::npos) return 7;
        values[{s, k}] = v;
        dirty = true;
        return 0;
    }
    int get_lirrabrowser_string(const std::string& s, const std::string& k, std::string& v) override {
        auto it = previous.find({s, k});
        if (it == previous.end()) return 1;
        v = it->second;
        return 0;
    }
    int commit_to_file() override {
        if (!dirty) return 2;
        dirty = false;
        return 0;
    }

private:
    static int find(const Table& t, const std::string& s, const std::string& k, std::string& v) {
        if (refused(s, k)) return 7;
        auto it = t.find({s, k});
        if (it == t.end()) return 1;
        v = it->second;
        return 0;
    }
};

// Installs a set of fake stores as the accessors' source for the life of the object.
class FakeStoresScope {
public:
    FakeStoresScope() {
        current() = &stores;
        _previous = base::util::set_setting_store_source(&source);
    }
    ~FakeStoresScope() {
        base::util::set_setting_store_source(_previous);
        current() = nullptr;
    }
    FakeStoresScope(const FakeStoresScope&) = delete;
    FakeStoresScope& operator=(const FakeStoresScope&) = delete;

    struct Stores {
        std::shared_ptr<FakeDebugStore> debug = std::make_shared<FakeDebugStore>();
        std::shared_ptr<FakeAppStore> app = std::make_shared<FakeAppStore>();
        std::shared_ptr<FakePersonalStore> personal = std::make_shared<FakePersonalStore>();
        bool debug_running = true, app_running = true, personal_running = true;
    } stores;

private:
    static Stores*& current() {
        static Stores* stores = nullptr;
        return stores;
    }
    static base::util::SettingStores source() {
        base::util::SettingStores out;
        Stores* s = current();
        if (!s) return out;
        if (s->debug_running) out.debug = s->debug;
        if (s->app_running) out.app = s->app;
        if (s->personal_running) out.personal = s->personal;
        return out;
    }
    base::util::SettingStoreSource _previous = nullptr;
};

}  // namespace base_util_test
