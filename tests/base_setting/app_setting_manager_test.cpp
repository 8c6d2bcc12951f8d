#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <boost/make_shared.hpp>

#include "base/setting/app_setting_manager.h"
#include "base/setting/debug_setting_manager.h"
#include "base/util/setting_accessors.h"
#include "tests/base_setting/setting_fixture.h"

using base::setting::AppSettingManager;
using base::setting::SettingFamily;
namespace fs = std::filesystem;

namespace {

const char* kDefaults =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><cfg_root ver=\"1.0\">"
    "<application need_to_backup_personal_setting=\"true\" shared=\"default\"/>"
    "<local_info cuid=\"default-cuid\"/><empty_section/></cfg_root>";

class AppSettingTest : public setting_test::LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        fs::create_directories(cache());
        setting_test::write_sealed(box, "Resources/resource.db", kDefaults, SettingFamily::kApplication);
    }
    void TearDown() override {
        if (manager) manager->uninitialize();
        manager.reset();
        LoopFixture::TearDown();
    }
    void start(int save_delay_ms = 10000, bool local_player = false) {
        manager = boost::make_shared<AppSettingManager>();
        ASSERT_EQ(manager->initialize(), 0);
        manager->set_resource_folder(resources());
        manager->set_save_delay_ms(save_delay_ms);
        ASSERT_EQ(manager->load_data(cache() + "/", local_player), 0);
    }
    std::string get(const char* section, const char* key) {
        std::string v = "<none>";
        manager->get_string(section, key, v);
        return v;
    }
    std::string file() const { return cache() + "/AppSettingApp.dat"; }
    std::string saved_xml() const { return setting_test::open_sealed(file(), SettingFamily::kApplication); }

    boost::shared_ptr<AppSettingManager> manager;
};

}  // namespace

TEST_F(AppSettingTest, SettingsFileWinsOverDefaultsAndOnlyLocalInfoIsWritable) {
    setting_test::write_sealed(box, "cache/AppSettingApp.dat",
                               "<?xml version=\"1.0\"?><cfg_root><application shared=\"local\"/>"
                               "<url root=\"https://127.0.0.1/\"/></cfg_root>",
                               SettingFamily::kApplication);
    start();
    EXPECT_EQ(get("application", "shared"), "local");
    EXPECT_EQ(get("application", "need_to_backup_personal_setting"), "true");
    EXPECT_EQ(get("url", "root"), "https://127.0.0.1/");
    EXPECT_EQ(get("local_info", "cuid"), "default-cuid");
    EXPECT_EQ(get("application", "missing"), "<none>");

    struct Write {
        const char* rule;
        const char* section;
        const char* key;
        int rc;
    } writes[] = {
        {"local_info takes any name", "local_info", "cuid", 0},
        {"a dot stays part of the name", "local_info", "a.b", 0},
        {"other sections are the service's", "application", "shared", 7},
        {"brackets are refused", "local_info", "a]", 7},
        {"a name XML cannot hold is refused", "local_info", "two words", 7},
        {"a name may not start with a digit", "local_info", "1st", 7},
        {"an empty key is refused", "local_info", "", 7},
        {"an empty section is refused", "", "k", 7},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.rule);
        EXPECT_EQ(manager->set_string(w.section, w.key, "new"), w.rc);
    }
    EXPECT_EQ(get("local_info", "cuid"), "new") << "visible before any save";
    EXPECT_EQ(get("local_info", "a.b"), "new");
    EXPECT_EQ(get("application", "shared"), "local");
}

TEST_F(AppSettingTest, SaveHoldsOnlyLocalValuesInOrderAndReadsBack) {
    start(30);
    const std::string tricky = "<&>\"' \xE4\xB8\xAD";
    ASSERT_EQ(manager->set_string("local_info", "zeta", tricky), 0);
    ASSERT_EQ(manager->set_string("local_info", "alpha", "1"), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return !saved_xml().empty(); }));
    const std::string xml = saved_xml();
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<cfg_root ver=\"1.0\"><local_info alpha=\"1\" zeta=", 0),
              0u)
        << xml;
    EXPECT_EQ(xml.find("default-cuid"), std::string::npos) << "defaults are never saved";
    EXPECT_EQ(xml.find('\n', xml.find('\n') + 1), std::string::npos) << "one line after the declaration";

    manager->uninitialize();
    start();
    EXPECT_EQ(get("local_info", "zeta"), tricky);
    EXPECT_EQ(manager->commit_to_file(), 2) << "nothing changed since the load";
}

TEST_F(AppSettingTest, ChangesOfABurstShareOneSaveAndALaterChangeSavesAgain) {
    start(150);
    ASSERT_EQ(manager->set_string("local_info", "a", "1"), 0);
    ASSERT_EQ(manager->set_string("local_info", "b", "2"), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return !saved_xml().empty(); }));
    EXPECT_NE(saved_xml().find("b=\"2\""), std::string::npos) << "the second change rides on the first save";
    ASSERT_EQ(manager->set_string("local_info", "c", "3"), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return saved_xml().find("c=\"3\"") != std::string::npos; }));
    EXPECT_EQ(manager->commit_to_file(), 2);
}

// A kill during a save leaves the save's temporary: the next load removes it, while the
// temporary of a save still running in a live process stays.
TEST_F(AppSettingTest, LoadRemovesTemporariesOfKilledSaves) {
    const std::string killed = file() + ".tmp.99999999.3";
    const std::string live = file() + ".tmp." + std::to_string(::getpid()) + ".9";
    for (const std::string& path : {killed, live}) std::ofstream(path) << "<cfg_root>";
    start();
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(live));
    fs::remove(live);
}

TEST_F(AppSettingTest, MissingOrEmptyFilesLoadAsEmptyStores) {
    start();
    EXPECT_TRUE(fs::exists(file()));
    EXPECT_EQ(fs::file_size(file()), 0u);
    EXPECT_EQ(manager->commit_to_file(), 2);
    EXPECT_EQ(fs::file_size(file()), 0u);
    manager->uninitialize();

    start(10000, true);
    EXPECT_TRUE(fs::exists(cache() + "/LocalVideoAppSetting.dat"));
    ASSERT_EQ(manager->set_string("local_info", "k", "v"), 0);
    EXPECT_EQ(manager->commit_to_file(), 0);
    EXPECT_NE(setting_test::open_sealed(cache() + "/LocalVideoAppSetting.dat", SettingFamily::kApplication).find("k=\"v\""),
              std::string::npos);
    EXPECT_EQ(fs::file_size(file()), 0u);
    EXPECT_EQ(manager->load_data("", false), 7);
}

// A damaged file is kept as it is until the user's values are saved on purpose.
TEST_F(AppSettingTest, DamagedFileLeavesDefaultsAndIsNotOverwrittenByTimedSaves) {
    struct Case {
        const char* rule;
        std::string content;
    } cases[] = {
        {"not XML", "<cfg_root><local_info cuid=\"x\"></cfg_root"},
        {"truncated", "<?xml version=\"1.0\"?><cfg_root><local_info cuid=\"lost\"/>"},
        {"no cfg_root", "<other/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::string damaged = setting_test::write_sealed(box, "cache/AppSettingApp.dat", c.content,
                                                               SettingFamily::kApplication);
        const std::string before = testkit::read_file(damaged);
        start(5);
        EXPECT_EQ(get("local_info", "cuid"), "default-cuid");
        ASSERT_EQ(manager->set_string("local_info", "cuid", "mine"), 0);
        let_timers_fire(40);
        EXPECT_EQ(testkit::read_file(damaged), before);
        EXPECT_EQ(manager->commit_to_file(), 0);
        EXPECT_NE(saved_xml().find("cuid=\"mine\""), std::string::npos);
        manager->uninitialize();
    }
}

TEST_F(AppSettingTest, FailedWriteIsReportedAndKeepsTheChangePending) {
    start();
    ASSERT_EQ(manager->set_string("local_info", "k", "v"), 0);
    fs::remove(file());
    fs::create_directory(file());  // nothing can be renamed over a folder
    EXPECT_EQ(manager->commit_to_file(), 0);
    EXPECT_TRUE(fs::is_directory(file()));
    fs::remove(file());
    EXPECT_EQ(manager->commit_to_file(), 0) << "the change is still pending";
    EXPECT_NE(saved_xml().find("k=\"v\""), std::string::npos);
    for (const auto& entry : fs::directory_iterator(cache())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "no temporary left behind";
    }
}

TEST_F(AppSettingTest, ShippedDefaultsAreReadFromTheBuiltResources) {
    manager = boost::make_shared<AppSettingManager>();
    ASSERT_EQ(manager->initialize(), 0);
    manager->set_resource_folder(setting_test::built_resources());
    ASSERT_EQ(manager->load_data(cache(), false), 0);
    EXPECT_EQ(get("application", "need_to_backup_personal_setting"), "true");
    EXPECT_EQ(get("system_limit", "enable_plugin_system"), "false");
}

// The typed accessors of base/util reach the running managers; debug values win.
TEST_F(AppSettingTest, AccessorsReadThroughTheHoldersWithDebugValuesFirst) {
    setting_test::write_sealed(box, "cache/DebugSet.db", "[application]\nshared=debug\n", SettingFamily::kDebug);
    ASSERT_EQ(g_object_app_setting_manager.initialize(), 0);
    auto app = utility::get_app_setting_manager();
    ASSERT_TRUE(app);
    app->set_resource_folder(resources());
    ASSERT_EQ(app->load_data(cache(), false), 0);
    std::string value;
    EXPECT_EQ(base::util::get_app_setting_value_by_key("application", "shared", value), 0);
    EXPECT_EQ(value, "default");
    EXPECT_EQ(base::util::set_app_setting_value_by_key("local_info", "device_id_new", std::string("d1")), 0);
    EXPECT_EQ(base::util::set_app_setting_value_by_key("application", "shared", std::string("x")), 7);

    ASSERT_EQ(g_object_debug_setting_manager.initialize(), 0);
    ASSERT_EQ(utility::get_debug_setting_manager()->load_data(cache()), 0);
    EXPECT_EQ(base::util::get_app_setting_value_by_key("application", "shared", value), 0);
    EXPECT_EQ(value, "debug");
    g_object_debug_setting_manager.uninitialize();

    EXPECT_EQ(base::util::save_app_setting_data(), 0);
    g_object_app_setting_manager.uninitialize();
    EXPECT_FALSE(utility::get_app_setting_manager());
    EXPECT_NE(saved_xml().find("device_id_new=\"d1\""), std::string::npos);
    EXPECT_NE(base::util::get_app_setting_value_by_key("application", "shared", value), 0);
}

TEST_F(AppSettingTest, StartAndStopInALoopWithSavesInFlight) {
    for (int round = 0; round < 20; ++round) {
        start(1);
        ASSERT_EQ(manager->set_string("local_info", "round", std::to_string(round)), 0);
        if (round % 2) let_timers_fire(2);
        manager->uninitialize();
    }
    manager.reset();
    EXPECT_NE(saved_xml().find("round=\"19\""), std::string::npos);
}
