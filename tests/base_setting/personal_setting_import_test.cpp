#include <filesystem>
#include <memory>

#include <boost/make_shared.hpp>

#include "base/setting/personal_setting_manager.h"
#include "base/util/base64.h"
#include "base/util/digest.h"
#include "base/util/rc4_cipher.h"
#include "tests/base_setting/setting_fixture.h"

using base::setting::PersonalSettingManager;
namespace fs = std::filesystem;

namespace {

// The previous client's file: its XML as UTF-16LE with a byte-order mark, RC4 under the MD5
// of the MD5 of the first key character's two low bytes, in base64.
std::string old_client_file(const std::string& utf8_xml) {
    std::u16string wide = u"\uFEFF";
    for (size_t i = 0; i < utf8_xml.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8_xml[i]);
        char32_t cp = c;
        int extra = 0;
        if (c >= 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        }
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8_xml[i + k]) & 0x3F);
        wide.push_back(static_cast<char16_t>(cp));
        i += 1 + extra;
    }
    std::string bytes;
    for (char16_t u : wide) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    const std::string key = base::util::md5_raw_key(base::util::md5_raw_key(std::string("\x52\x97", 2)));
    const std::string cipher = base::util::rc4_crypt(bytes, key);
    std::unique_ptr<char[]> text(
        base::util::base64_encode(reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size())));
    return text.get();
}

class ImportTest : public setting_test::LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        fs::create_directories(box.file("user"));
        manager = boost::make_shared<PersonalSettingManager>();
        ASSERT_EQ(manager->initialize(), 0);
        manager->set_resource_folder(resources());
        ASSERT_EQ(manager->load_user_config(box.file("user"), "/opt/app"), 0);
    }
    void TearDown() override {
        manager->uninitialize();
        manager.reset();
        LoopFixture::TearDown();
    }
    std::string old(const char* section, const char* option) {
        std::string v = "<none>";
        manager->get_lirrabrowser_string(section, option, v);
        return v;
    }
    boost::shared_ptr<PersonalSettingManager> manager;
};

}  // namespace

TEST_F(ImportTest, ReadsThePreviousClientsOptionsIntoTheirOwnTable) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-16\"?><Setting>"
        "<Section name=\"GeneralSetting\">"
        "<Option name=\"autobackup_multiversion_enable\"><Bool>true</Bool></Option>"
        "<Option name=\"folder\"><String>\xE6\x96\x87\xE4\xBB\xB6</String></Option>"
        "<Option name=\"grouped\"><Data name=\"d\"><String name=\"a\">1</String><Int name=\"b\">2</Int></Data></Option>"
        "<Option name=\"two\"><String>first</String><String>second</String></Option>"
        "<Option name=\"dotted\"><String name=\"x.y\">v</String></Option>"
        "<Option><String>unnamed option</String></Option>"
        "</Section><Other><Option name=\"skipped\"><String>s</String></Option></Other></Setting>";
    box.write("user/LirraBrowserPersonalSetting.xml", old_client_file(xml));
    ASSERT_EQ(manager->load_lirrabrowser_setting(box.file("user/LirraBrowserPersonalSetting.xml")), 0);
    EXPECT_EQ(old("GeneralSetting", "autobackup_multiversion_enable"), "true");
    EXPECT_EQ(old("GeneralSetting", "folder"), "\xE6\x96\x87\xE4\xBB\xB6");
    EXPECT_EQ(old("GeneralSetting", "grouped"), "{\"d\":{\"a\":\"1\",\"b\":\"2\"}}");
    EXPECT_EQ(old("GeneralSetting", "two"), "second");
    EXPECT_EQ(old("GeneralSetting", "dotted"), "{\"x\":{\"y\":\"v\"}}");
    EXPECT_EQ(old("Other", "skipped"), "<none>");
    EXPECT_EQ(old("GeneralSetting", "absent"), "<none>");

    std::string v;
    EXPECT_EQ(manager->get_string("GeneralSetting", "folder", v), 1) << "never answered as a current setting";
    ASSERT_EQ(manager->load_user_config(box.file("user"), "/opt/app"), 0);
    EXPECT_EQ(old("GeneralSetting", "folder"), "<none>") << "a login starts without it";
}

TEST_F(ImportTest, RefusesWhatIsNotThePreviousClientsFile) {
    box.write("user/good.xml", old_client_file("<Setting><Section name=\"s\"><Option name=\"o\"><String>kept</String>"
                                               "</Option></Section></Setting>"));
    ASSERT_EQ(manager->load_lirrabrowser_setting(box.file("user/good.xml")), 0);
    struct Case {
        const char* rule;
        std::string content;
        int rc;
    } cases[] = {
        {"an empty file changes nothing", "", 0},
        {"the current client's root is refused", old_client_file("<setting><Section name=\"s\"/></setting>"), 1},
        {"text that is not XML is refused", old_client_file("<Setting><Section"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        box.write("user/old.xml", c.content);
        EXPECT_EQ(manager->load_lirrabrowser_setting(box.file("user/old.xml")), c.rc);
        EXPECT_EQ(old("s", "o"), "kept");
    }
    EXPECT_EQ(manager->load_lirrabrowser_setting(box.file("user/missing.xml")), 1);
}
