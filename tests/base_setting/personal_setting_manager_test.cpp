#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <mutex>
#include <tuple>
#include <vector>

#include <boost/make_shared.hpp>

#include "base/notify_center.h"
#include "base/setting/debug_setting_manager.h"
#include "base/setting/personal_setting_manager.h"
#include "tests/base_setting/setting_fixture.h"

using base::setting::PersonalSettingManager;
using base::setting::SettingFamily;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kNow = 1800000000;
int64_t fixed_now() { return kNow; }

std::string document(const std::string& sections) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<setting ver=\"1.0\">" + sections + "</setting>";
}

std::string option(const std::string& section, const std::string& name, const std::string& value) {
    return "<Section name=\"" + section + "\"><Option name=\"" + name + "\"><String>" + value +
           "</String></Option></Section>";
}

class PersonalSettingTest : public setting_test::LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        fs::create_directories(user());
        setting_test::write_sealed(box, "Resources/default.db",
                                   document(option("GeneralSetting", "shared", "default") +
                                            option("local_info", "downloadPath", "$USERDIR$/Downloads")),
                                   SettingFamily::kPersonal);
    }
    void TearDown() override {
        if (manager) manager->uninitialize();
        manager.reset();
        LoopFixture::TearDown();
    }
    void start(int save_delay_ms = 10000) {
        manager = boost::make_shared<PersonalSettingManager>();
        ASSERT_EQ(manager->initialize(), 0);
        manager->set_resource_folder(resources());
        manager->set_save_delay_ms(save_delay_ms);
        manager->set_clock(fixed_now);
        ASSERT_EQ(manager->load_user_config(user(), "/opt/app"), 0);
    }
    std::string get(const char* section, const char* option_name) {
        std::string v = "<none>";
        manager->get_string(section, option_name, v);
        return v;
    }
    std::string user() const { return box.file("user"); }
    std::string file() const { return user() + "/PersonalSetting.xml"; }
    std::string saved_xml() const { return setting_test::open_sealed(file(), SettingFamily::kPersonal); }
    void write_user_file(const std::string& relative, const std::string& xml) {
        setting_test::write_sealed(box, "user/" + relative, xml, SettingFamily::kPersonal);
    }

    boost::shared_ptr<PersonalSettingManager> manager;
};

class SettingListener : public base::NotifyCenter {
public:
    BrowserCode setting_change(std::string section, std::string key, std::string value) override {
        std::lock_guard<std::mutex> lock(mutex);
        heard.emplace_back(section, key, value);
        return 0;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return heard.size();
    }
    std::mutex mutex;
    std::vector<std::tuple<std::string, std::string, std::string>> heard;
};

}  // namespace

TEST_F(PersonalSettingTest, UserValuesOverDefaultsWithFolderMarkers) {
    write_user_file("PersonalSetting.xml",
                    document(option("GeneralSetting", "shared", "mine") +
                             option("x", "twice", "$USERDIR$:$USERDIR$") + option("x", "both", "$APPDIR$|$USERDIR$") +
                             "<Section name=\"typed\"><Option name=\"flag\"><Bool>true</Bool></Option>"
                             "<Other name=\"n\"><UInt64>18446744073709551615</UInt64></Other>"
                             "<Option name=\"none\"/><Option><String>no name</String></Option></Section>"));
    start();
    EXPECT_EQ(get("GeneralSetting", "shared"), "mine");
    EXPECT_EQ(get("local_info", "downloadPath"), user() + "/Downloads");
    EXPECT_EQ(get("x", "twice"), user() + ":$USERDIR$");
    EXPECT_EQ(get("x", "both"), "/opt/app|" + user());
    EXPECT_EQ(get("typed", "flag"), "true");
    EXPECT_EQ(get("typed", "n"), "18446744073709551615");
    EXPECT_EQ(get("typed", "none"), "");
    EXPECT_EQ(get("typed", "missing"), "<none>");
    std::string v;
    EXPECT_EQ(manager->get_string("", "a", v), 7);
    EXPECT_EQ(manager->get_string("a", "", v), 7);
}

TEST_F(PersonalSettingTest, WritesBroadcastAndSaveTogetherAsStrings) {
    write_user_file("PersonalSetting.xml",
                    document("<Section name=\"typed\"><Option name=\"flag\"><Bool>true</Bool></Option></Section>"));
    start(150);
    auto listener = boost::make_shared<SettingListener>();
    base::NotifyCenter::register_event(base::NOTIFY_SETTING_CHANGE, listener);
    EXPECT_EQ(manager->set_string("b[x]", "opt", "1"), 0) << "section names may hold brackets";
    EXPECT_EQ(manager->set_string("a", "o[1]", "1"), 7);
    EXPECT_EQ(manager->set_string("", "o", "1"), 7);
    EXPECT_EQ(manager->set_string("a", "z", "<&\"'>"), 0);
    EXPECT_EQ(manager->set_string("a", "y", "same"), 0);
    EXPECT_EQ(manager->set_string("a", "y", "same"), 0);
    EXPECT_TRUE(testkit::wait_until([&] { return listener->count() == 4; }));
    base::NotifyCenter::unregister(base::NOTIFY_SETTING_CHANGE, listener);
    EXPECT_EQ(std::get<0>(listener->heard[0]), "b[x]");
    EXPECT_EQ(std::get<2>(listener->heard[1]), "<&\"'>");

    ASSERT_TRUE(testkit::wait_until([&] { return saved_xml().find("\"z\"") != std::string::npos; }));
    EXPECT_EQ(saved_xml(),
              document("<Section name=\"a\"><Option name=\"y\"><String>same</String></Option>"
                       "<Option name=\"z\"><String>&lt;&amp;&quot;&apos;&gt;</String></Option></Section>"
                       "<Section name=\"b[x]\"><Option name=\"opt\"><String>1</String></Option></Section>"
                       "<Section name=\"typed\"><Option name=\"flag\"><String>true</String></Option></Section>"));
    EXPECT_EQ(manager->commit_to_file(), 2);
    manager->uninitialize();
    start();
    EXPECT_EQ(get("a", "z"), "<&\"'>");
}

TEST_F(PersonalSettingTest, ReloadDropsUnsavedChangesAndLogoutForgetsTheUser) {
    start();
    ASSERT_EQ(manager->set_string("a", "b", "c"), 0);
    ASSERT_EQ(manager->load_user_config(user(), "/opt/app"), 0);
    EXPECT_EQ(get("a", "b"), "<none>");
    EXPECT_EQ(manager->commit_to_file(), 2);
    manager->clear_user_config();
    EXPECT_EQ(get("GeneralSetting", "shared"), "<none>");
    EXPECT_EQ(manager->load_user_config("", "/opt/app"), 7);
    EXPECT_EQ(manager->load_user_config_internal(), 5);
}

// The backup replaces what was lost, never what the user chose, and is refreshed every 3 days.
TEST_F(PersonalSettingTest, BackupRestoresLostFilesOnly) {
    const std::string user_xml = document(option("GeneralSetting", "shared", "mine"));
    const std::string backup_xml = document(option("GeneralSetting", "shared", "backup"));
    const std::string default_xml = document(option("GeneralSetting", "shared", "default") +
                                             option("local_info", "downloadPath", "$USERDIR$/Downloads"));
    struct Case {
        const char* rule;
        const char* file;  // "missing", "empty", "garbage" or an XML text
        std::string xml;
        const char* expected;
    } cases[] = {
        {"a missing file comes back from the backup", "missing", "", "backup"},
        {"an empty file comes back from the backup", "empty", "", "backup"},
        {"an unreadable file comes back from the backup", "garbage", "", "backup"},
        {"a file holding the defaults is kept", "xml", default_xml, "default"},
        {"the user's own file is kept", "xml", user_xml, "mine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        fs::remove_all(user());
        fs::create_directories(user());
        write_user_file("PersonalSetting.xml.bak", backup_xml);
        const utimbuf young{static_cast<time_t>(kNow), static_cast<time_t>(kNow)};
        ASSERT_EQ(utime((file() + ".bak").c_str(), &young), 0);
        const std::string kind = c.file;
        if (kind == "empty") box.write("user/PersonalSetting.xml", "");
        if (kind == "garbage") write_user_file("PersonalSetting.xml", "<setting><Section");
        if (kind == "xml") write_user_file("PersonalSetting.xml", c.xml);
        start();
        EXPECT_EQ(get("GeneralSetting", "shared"), c.expected);
        EXPECT_EQ(setting_test::open_sealed(file() + ".bak", SettingFamily::kPersonal), backup_xml) << "backup is young";
        manager->uninitialize();
    }
}

TEST_F(PersonalSettingTest, BackupIsCopiedWhenMissingOrOld) {
    write_user_file("PersonalSetting.xml", document(option("GeneralSetting", "shared", "mine")));
    start();
    ASSERT_TRUE(fs::exists(file() + ".bak"));
    EXPECT_EQ(testkit::read_file(file() + ".bak"), testkit::read_file(file()));
    manager->uninitialize();

    struct Age {
        const char* rule;
        int64_t age;
        bool refreshed;
    } ages[] = {{"younger than 3 days stays", 259199, false}, {"3 days old is refreshed", 259200, true}};
    for (const auto& a : ages) {
        SCOPED_TRACE(a.rule);
        write_user_file("PersonalSetting.xml.bak", document(option("GeneralSetting", "shared", "old")));
        const utimbuf times{static_cast<time_t>(kNow - a.age), static_cast<time_t>(kNow - a.age)};
        ASSERT_EQ(utime((file() + ".bak").c_str(), &times), 0);
        start();
        EXPECT_EQ(testkit::read_file(file() + ".bak") == testkit::read_file(file()), a.refreshed);
        manager->uninitialize();
    }
}

TEST_F(PersonalSettingTest, NoBackupWhenTheSettingsSaySo) {
    setting_test::write_sealed(box, "cache/DebugSet.db", "[application]\nneed_to_backup_personal_setting=false\n",
                               SettingFamily::kDebug);
    ASSERT_EQ(g_object_debug_setting_manager.initialize(), 0);
    ASSERT_EQ(utility::get_debug_setting_manager()->load_data(cache()), 0);
    write_user_file("PersonalSetting.xml.bak", document(option("GeneralSetting", "shared", "backup")));
    start();
    EXPECT_EQ(get("GeneralSetting", "shared"), "default");
    ASSERT_EQ(manager->set_string("GeneralSetting", "shared", "mine"), 0);
    EXPECT_EQ(manager->commit_to_file(), 0);
    ASSERT_EQ(manager->load_user_config(user(), "/opt/app"), 0);
    EXPECT_EQ(setting_test::open_sealed(file() + ".bak", SettingFamily::kPersonal),
              document(option("GeneralSetting", "shared", "backup")));
    g_object_debug_setting_manager.uninitialize();
}

TEST_F(PersonalSettingTest, UnreadableFileWaitsForAnExplicitSave) {
    box.write("user/PersonalSetting.xml", "not base64 of anything useful");
    const std::string before = testkit::read_file(file());
    start(5);
    ASSERT_EQ(manager->set_string("a", "b", "c"), 0);
    let_timers_fire(40);
    EXPECT_EQ(testkit::read_file(file()), before);
    EXPECT_EQ(manager->commit_to_file(), 0);
    EXPECT_NE(saved_xml().find("<String>c</String>"), std::string::npos);
}

TEST_F(PersonalSettingTest, HolderAndStartStopWithSavesInFlight) {
    ASSERT_EQ(g_object_personal_setting_manager.initialize(), 0);
    auto running = utility::get_personal_setting_manager();
    ASSERT_TRUE(running);
    running->set_resource_folder(resources());
    running->set_save_delay_ms(1);
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(running->load_user_config(user(), "/opt/app"), 0);
        ASSERT_EQ(running->set_string("r", "round", std::to_string(round)), 0);
        if (round % 2) let_timers_fire(2);
        EXPECT_LE(running->commit_to_file(), 2);
        running->clear_user_config();
    }
    running.reset();
    g_object_personal_setting_manager.uninitialize();
    EXPECT_FALSE(utility::get_personal_setting_manager());
    EXPECT_NE(saved_xml().find("<String>19</String>"), std::string::npos);
}
