#include "base/cmd_line_manager.h"

#include <string>

#include <gtest/gtest.h>

#include "base/util/aes_cipher.h"

namespace {

// A key of the shared configuration's form: a braced GUID; the IV is its halves swapped.
const std::string kKey = "{3F2A9C41-7B0D-4E65-9A1C-5D8E2F607B13}";

std::string encipher(const std::string& json) {
    return base::util::aes_encrypt(json, kKey, kKey.substr(19) + kKey.substr(0, 19));
}

const std::string kFull =
    "{\"PluginId\":12,\"PluginPath\":\"/opt/p.so\",\"ChannelName\":\"chan\",\"QuitEventName\":\"quit\","
    "\"Uid\":9007199254740993,\"DeviceAddr\":\"dev-1\",\"AppChannel\":\"store\",\"LirraPemmetDeviceUid\":\"old-dev\","
    "\"LirraPemmetAppVersion\":\"7.1\",\"IsPersonal\":true,\"DontReportCrash\":\"1\",\"SingleEngine\":false,"
    "\"ClearUserData\":\"0\"}";

TEST(CmdLineManagerTest, AFullStartInformationFillsEveryField) {
    base::CmdLineManager manager(kKey);
    EXPECT_EQ(-1, manager.get_plugin_id());
    std::string start_info;
    ASSERT_EQ(0, manager.parse("--foo|StartInfo=" + encipher(kFull) + "|--mode=browser", start_info));
    EXPECT_EQ(kFull, start_info);
    EXPECT_EQ(12, manager.get_plugin_id());
    EXPECT_EQ("/opt/p.so", manager.get_file_path());
    EXPECT_EQ("chan", manager.get_channel_name());
    EXPECT_EQ("quit", manager.get_quit_event());
    EXPECT_EQ(9007199254740993LL, manager.get_uid());
    EXPECT_EQ("dev-1", manager.get_device_addr());
    EXPECT_EQ("store", manager.get_app_channel());
    EXPECT_EQ("old-dev", manager.get_lirrapemmet_addr());
    EXPECT_EQ("7.1", manager.get_lirrapemmet_ver());
    EXPECT_TRUE(manager.get_is_personal());
    EXPECT_TRUE(manager.get_dont_upload_crash());
    EXPECT_FALSE(manager.get_is_single_quayforge());
    EXPECT_FALSE(manager.get_clear_user_data());
    EXPECT_TRUE(manager.is_open_by_lirrabrowser());
    EXPECT_EQ("browser", manager.get_mode());
}

TEST(CmdLineManagerTest, StartInformationThatFailsLeavesWhatWasReadBefore) {
    struct Case {
        const char* name;
        std::string value;  // after "StartInfo="
        BrowserCode expected;
        std::string expected_out;
        int plugin_id;
        std::string quit_event;
        std::string app_channel;
    };
    const std::string no_uid =
        "{\"PluginId\":3,\"PluginPath\":\"p\",\"ChannelName\":\"c\",\"QuitEventName\":\"q\",\"DeviceAddr\":\"d\"}";
    const std::string no_channel =
        "{\"PluginId\":3,\"PluginPath\":\"p\",\"ChannelName\":\"c\",\"QuitEventName\":\"q\",\"Uid\":5,\"DeviceAddr\":\"d\"}";
    const std::string bad_id = "{\"PluginId\":\"three\",\"PluginPath\":\"p\"}";
    const Case cases[] = {
        {"without an application channel", encipher(no_channel), 0, no_channel, 3, "q", ""},
        {"without the user id", encipher(no_uid), 1, no_uid, 3, "q", ""},
        {"a plugin id that is not a number", encipher(bad_id), 1, bad_id, -1, "", ""},
        {"text that is not base64", "%%%not-base64%%%", 1, "?", -1, "", ""},
        {"enciphered text that is not JSON", encipher("plain words"), 1, "plain words", -1, "", ""},
        {"empty", "", 7, "untouched", -1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::CmdLineManager manager(kKey);
        std::string out = "untouched";
        EXPECT_EQ(c.expected, manager.parse_start_cmdline(c.value, out));
        if (c.expected_out != "?") {
            EXPECT_EQ(c.expected_out, out);
        }
        EXPECT_EQ(c.plugin_id, manager.get_plugin_id());
        EXPECT_EQ(c.quit_event, manager.get_quit_event());
        EXPECT_EQ(c.app_channel, manager.get_app_channel());
        EXPECT_EQ(c.expected == 0, manager.is_open_by_lirrabrowser());
        std::string through_parse = "untouched";
        base::CmdLineManager again(kKey);
        EXPECT_EQ(0, again.parse("StartInfo=" + c.value, through_parse)) << "parse answers 0 whatever it found";
    }
}

TEST(CmdLineManagerTest, OnlyTokensThatBeginWithTheirPrefixCount) {
    struct Case {
        const char* name;
        std::string cmdline;
        BrowserCode expected;
        std::string mode;
        int plugin_id;
        std::string out;
    };
    const std::string info = encipher(kFull);
    const std::string other = encipher(
        "{\"PluginId\":40,\"PluginPath\":\"p\",\"ChannelName\":\"c\",\"QuitEventName\":\"q\",\"Uid\":1,\"DeviceAddr\":\"d\"}");
    const Case cases[] = {
        {"the middle of three", "a|StartInfo=" + info + "|b", 0, "", 12, kFull},
        {"not at the first character", "xStartInfo=" + info + "|--mode=a", 0, "a", -1, "untouched"},
        {"mode only", "--mode=video_player", 0, "video_player", -1, "untouched"},
        {"later tokens win", "StartInfo=" + info + "|--mode=a|StartInfo=" + other + "|--mode=b", 0, "b", 40, ""},
        {"empty pieces are dropped", "||--mode=x||", 0, "x", -1, "untouched"},
        {"empty command line", "", 7, "", -1, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::CmdLineManager manager(kKey);
        std::string out = "untouched";
        EXPECT_EQ(c.expected, manager.parse(c.cmdline, out));
        EXPECT_EQ(c.mode, manager.get_mode());
        EXPECT_EQ(c.plugin_id, manager.get_plugin_id());
        if (c.plugin_id != 40) {
            EXPECT_EQ(c.out, out);
        }
    }
}

TEST(CmdLineManagerTest, AStartInformationForAnotherKeyIsRefused) {
    base::CmdLineManager manager("{00000000-0000-0000-0000-000000000000}");
    std::string out;
    EXPECT_EQ(1, manager.parse_start_cmdline(encipher(kFull), out));
    EXPECT_FALSE(manager.is_open_by_lirrabrowser());
    EXPECT_EQ(-1, manager.get_plugin_id());
}

}  // namespace
