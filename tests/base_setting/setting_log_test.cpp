#include <filesystem>

#include <boost/make_shared.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/setting/app_setting_manager.h"
#include "base/setting/debug_setting_manager.h"
#include "base/setting/personal_setting_manager.h"
#include "tests/base_runtime/runtime_fixture.h"
#include "tests/base_setting/setting_test_files.h"

using base::setting::SettingFamily;
namespace fs = std::filesystem;

namespace {

// The managers' log lines, read back from the telemetry agent stand-in.
class SettingLogTest : public runtime_test::AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        ASSERT_TRUE(base::messageloop::initialize());
        fs::create_directories(_sandbox.file("cache"));
        fs::create_directories(_sandbox.file("Resources"));
    }
    void TearDown() override {
        base::messageloop::uninitialize();
        AgentFixture::TearDown();
    }
    size_t count(const std::string& line) const {
        size_t n = 0;
        for (const auto& r : agent_records()) n += r.text() == line ? 1 : 0;
        return n;
    }
};

}  // namespace

TEST_F(SettingLogTest, ApplicationSettingsLines) {
    setting_test::write_sealed(_sandbox, "cache/AppSettingApp.dat",
                               "<cfg_root><bare/><local_info a=\"1\"/></cfg_root>", SettingFamily::kApplication);
    auto app = boost::make_shared<base::setting::AppSettingManager>();
    ASSERT_EQ(app->initialize(), 0);
    app->set_resource_folder(_sandbox.file("Resources"));
    ASSERT_EQ(app->load_data(_sandbox.file("cache"), false), 0);
    std::string v;
    EXPECT_EQ(app->get_string("local_info", "a", v), 0) << "a section without attributes is skipped alone";
    EXPECT_EQ(app->get_string("application", "absent", v), 1);
    EXPECT_EQ(app->get_string("application", "ver", v), 1);
    EXPECT_EQ(app->set_string("application", "k", "secret-value"), 7);
    EXPECT_EQ(app->set_string("local_info", "k", "secret-value"), 0);
    app->uninitialize();

    EXPECT_EQ(count("Can not find app setting [application:absent], please check it"), 1u);
    EXPECT_EQ(count("Can not find app setting [application:ver], please check it"), 0u);
    EXPECT_EQ(count("AppSettingManager::set_string service option must be local_info"), 1u);
    EXPECT_EQ(count("AppSettingManager::set_string_internal\xEF\xBC\x9Awrite local_info:k"), 1u);
    EXPECT_EQ(count("load app setting succeed"), 1u);
    EXPECT_EQ(count("AppSettingManager::parse_prop_list exception[No such node (<xmlattr>)]"), 1u);
    EXPECT_EQ(count("load default app setting failed"), 1u) << "no resource.db in this sandbox";
    EXPECT_EQ(count("sava app setting to file succeed"), 1u);
    for (const auto& r : agent_records()) EXPECT_EQ(r.text().find("secret-value"), std::string::npos) << r.text();
}

TEST_F(SettingLogTest, DebugAndPersonalSettingsLines) {
    auto debug = boost::make_shared<base::setting::DebugSettingManager>();
    setting_test::write_sealed(_sandbox, "cache/DebugSet.db", "[general]\nenable_time=1\n[a]\nb=1\n", SettingFamily::kDebug);
    ASSERT_EQ(debug->load_data(_sandbox.file("cache")), 0);
    setting_test::write_sealed(_sandbox, "cache/DebugSet.db", "[a]\nb=1\n[a]\nc=2\n", SettingFamily::kDebug);
    ASSERT_EQ(debug->load_data(_sandbox.file("cache")), 0);
    EXPECT_EQ(count("DebugSet.db \xE6\x9C\x89\xE6\x95\x88\xE6\x9C\x9F\xE8\xBF\x87\xE6\x9C\x9F\xEF\xBC\x81"), 1u);
    EXPECT_EQ(count("load debug set exception " + _sandbox.file("cache") + "/DebugSet.db"), 1u);

    auto personal = boost::make_shared<base::setting::PersonalSettingManager>();
    ASSERT_EQ(personal->initialize(), 0);
    personal->set_resource_folder(_sandbox.file("Resources"));
    ASSERT_EQ(personal->load_user_config(_sandbox.file("cache"), "/opt"), 0);
    ASSERT_EQ(personal->set_string("s", "o", "v"), 0);
    ASSERT_EQ(personal->load_user_config(_sandbox.file("cache"), "/opt"), 0);
    std::string v;
    EXPECT_EQ(personal->get_string("s", "o", v), 1);
    personal->uninitialize();
    EXPECT_EQ(count("PersonalSettingManager::load_user_config file is not exist"), 1u);
    EXPECT_EQ(count("load personal setting fail: dirty data"), 1u);
    EXPECT_EQ(count("PersonalSettingManager::set_string\xEF\xBC\x9Awrite s:o"), 1u);
    EXPECT_EQ(count("Can not find personal setting [s:o], please check it"), 1u);
}
