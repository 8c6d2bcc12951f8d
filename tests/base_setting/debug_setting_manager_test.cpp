#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "base/setting/debug_setting_manager.h"
#include "base/setting/setting_access.h"
#include "tests/base_setting/setting_test_files.h"

using base::setting::DebugSettingManager;
using base::setting::SettingFamily;

namespace {

constexpr int64_t kNow = 1800000000;

class DebugSettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = boost::make_shared<DebugSettingManager>();
        manager->set_clock([] { return kNow; });
    }
    void write(const std::string& ini) {
        setting_test::write_sealed(box, "DebugSet.db", ini, SettingFamily::kDebug);
    }
    std::string value(const char* section, const char* key) {
        std::string v = "<none>";
        manager->get_string(section, key, v);
        return v;
    }
    testkit::Sandbox box{"debugset"};
    boost::shared_ptr<DebugSettingManager> manager;
};

}  // namespace

TEST_F(DebugSettingTest, LoadsValidFilesAndIgnoresExpiredOrBrokenOnes) {
    struct Case {
        const char* rule;
        std::string file;  // INI text; "<missing>" for no file, "<raw>..." for unsealed bytes
        int load_result;
        const char* gatewaylimit;
    } cases[] = {
        {"no file loads nothing", "<missing>", 0, "<none>"},
        {"a file without expiry stays valid", "[application]\ngatewaylimit = 1\n", 0, "1"},
        {"expiry equal to now is still valid", "[general]\nenable_time=" + std::to_string(kNow) +
                                                   "\n[application]\ngatewaylimit=1\n", 0, "1"},
        {"expiry one second ago empties the file", "[general]\nenable_time=" + std::to_string(kNow - 1) +
                                                        "\n[application]\ngatewaylimit=1\n", 0, "<none>"},
        {"comments and blank lines are ignored", "; note\n# note\n\n[application]\ngatewaylimit=2\n", 0, "2"},
        {"a duplicate section makes the file unreadable", "[application]\na=1\n[application]\ngatewaylimit=1\n", 0,
         "<none>"},
        {"a duplicate key makes the file unreadable", "[application]\ngatewaylimit=1\ngatewaylimit=2\n", 0, "<none>"},
        {"a line without = makes the file unreadable", "[application]\ngatewaylimit=1\nbroken\n", 0, "<none>"},
        {"an unclosed section makes the file unreadable", "[application\ngatewaylimit=1\n", 0, "<none>"},
        {"an empty file fails the load", "<raw>", 1, "<none>"},
        {"only white space loads nothing", "<raw> \n \n", 0, "<none>"},
        {"another family's key gives unreadable text", "<app>[application]\ngatewaylimit=1\n", 0, "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        manager->uninitialize();
        std::remove(box.file("DebugSet.db").c_str());
        if (c.file.rfind("<raw>", 0) == 0) {
            box.write("DebugSet.db", c.file.substr(5));
        } else if (c.file.rfind("<app>", 0) == 0) {
            setting_test::write_sealed(box, "DebugSet.db", c.file.substr(5), SettingFamily::kApplication);
        } else if (c.file != "<missing>") {
            write(c.file);
        }
        EXPECT_EQ(manager->load_data(box.path() + "/"), c.load_result);
        EXPECT_EQ(value("application", "gatewaylimit"), c.gatewaylimit);
    }
    EXPECT_EQ(manager->load_data(""), 7);
}

TEST_F(DebugSettingTest, GettersConvertOrLeaveTheDefault) {
    write("top=1\n[application]\nis_log_callback=true\noff=false\nnum=2\nzero=0\nword=yes\nempty=\n"
          "big=9999999999\nneg=-5\n[a.b]\nk=dotted\n");
    ASSERT_EQ(manager->load_data(box.path()), 0);
    struct BoolCase {
        const char* key;
        int rc;
        bool value;
    } bools[] = {{"is_log_callback", 0, true}, {"off", 0, false}, {"num", 0, true},     {"zero", 0, false},
                 {"word", 2, true},            {"missing", 2, true}, {"empty", 2, true}};
    for (const auto& c : bools) {
        SCOPED_TRACE(c.key);
        bool v = true;
        EXPECT_EQ(manager->get_bool("application", c.key, v), c.rc);
        EXPECT_EQ(v, c.value);
    }
    int32_t i = 77;
    int64_t l = 77;
    EXPECT_EQ(manager->get_int("application", "big", i), 2);
    EXPECT_EQ(i, 77);
    EXPECT_EQ(manager->get_int64("application", "big", l), 0);
    EXPECT_EQ(l, 9999999999LL);
    EXPECT_EQ(manager->get_int("application", "neg", i), 0);
    EXPECT_EQ(i, -5);
    EXPECT_EQ(manager->get_int("application", "word", i), 2);
    EXPECT_EQ(value("application", "empty"), "");
    EXPECT_EQ(value("a.b", "k"), "dotted");
    EXPECT_EQ(value("", "top"), "<none>");
    EXPECT_EQ(value("top", "x"), "<none>");
    std::string s;
    EXPECT_EQ(manager->get_string("", "k", s), 7);
    EXPECT_EQ(manager->get_string("application", "", s), 7);
}

TEST_F(DebugSettingTest, UnreadableReloadKeepsWhatWasLoaded) {
    write("[application]\ngatewaylimit=1\n");
    ASSERT_EQ(manager->load_data(box.path()), 0);
    write("[application]\ngatewaylimit=2\nbroken line\n");
    EXPECT_EQ(manager->load_data(box.path()), 0);
    EXPECT_EQ(value("application", "gatewaylimit"), "1");
    manager->uninitialize();
    EXPECT_EQ(value("application", "gatewaylimit"), "<none>");
}

TEST_F(DebugSettingTest, HolderServesTheProcessWideReaders) {
    write("[application]\nis_log_callback=1\n");
    bool on = false;
    EXPECT_NE(base::setting::read_debug_bool("application", "is_log_callback", on), 0);
    ASSERT_EQ(g_object_debug_setting_manager.initialize(), 0);
    auto running = utility::get_debug_setting_manager();
    ASSERT_TRUE(running);
    ASSERT_EQ(running->load_data(box.path()), 0);
    EXPECT_EQ(base::setting::read_debug_bool("application", "is_log_callback", on), 0);
    EXPECT_TRUE(on);
    g_object_debug_setting_manager.uninitialize();
    EXPECT_FALSE(utility::get_debug_setting_manager());
    on = false;
    EXPECT_NE(base::setting::read_debug_bool("application", "is_log_callback", on), 0);
    EXPECT_FALSE(on);
}
