#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/quayforge_weburl/weburl_fixture.h"
#include "tools/testkit/sandbox.h"

namespace utility_test {

// Per-user settings held in memory, answering as the settings store does.
class MemoryPersonalStore : public base::util::PersonalSettingStore {
public:
    int get_string(const std::string& s, const std::string& k, std::string& v) override {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = values.find({s, k});
        if (it == values.end()) return 1;
        v = it->second;
        return 0;
    }
    int set_string(const std::string& s, const std::string& k, const std::string& v) override {
        std::lock_guard<std::mutex> lock(mutex);
        values[{s, k}] = v;
        return 0;
    }
    int get_lirrabrowser_string(const std::string&, const std::string&, std::string&) override { return 1; }
    int commit_to_file() override { return 2; }
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::string> values;
};

std::shared_ptr<MemoryPersonalStore>& personal_store();

// Loops, memory settings and (on request) a signed-in URL table.
class UtilityFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    weburl_test::MemoryAppStore& app() { return *weburl_test::app_store(); }
    MemoryPersonalStore& personal() { return *personal_store(); }
    // Starts the process-wide URL table with the client identity and a login of user 4242.
    void sign_in(const std::string& extra_login = "", const std::string& common = "");

    testkit::Sandbox box{"utility"};
    base::util::SettingStoreSource previous = nullptr;
    bool table_started = false;
};

}  // namespace utility_test
