#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/kernel_services.h"
#include "base/util/digest.h"
#include "base/util/ptree_json.h"
#include "base/util/rollout_helpers.h"
#include "tests/base_util/fake_setting_stores.h"

namespace {

class TestDevices : public base::kernel::DeviceService {
public:
    BrowserCode generate_device_id(std::string& out) override {
        out = id;
        return 0;
    }
    BrowserCode get_device_id(std::string& out) override {
        out = id;
        return 0;
    }
    std::string id;
};

class TestDeviceInfo : public base::kernel::DeviceInfoService {
public:
    std::string get_device_name() override { return name; }
    std::string name;
};

class TestUrlTable : public base::kernel::UrlTableService {
public:
    BrowserCode get_personal_cache_dir(std::string& out) override {
        out.clear();
        return 0;
    }
    uint64_t get_uid() override { return uid; }
    int32_t get_vip_flag() override { return 0; }
    int32_t get_vip_level() override { return 0; }
    std::string get_uk() override { return ""; }
    std::string get_tmuss() override { return ""; }
    std::string get_stoken() override { return ""; }
    std::string get_sign_key() override { return ""; }
    uint64_t uid = 0;
};

class CountingClipboard : public base::kernel::ClipboardService {
public:
    void process_clipboard() override { ++calls; }
    int calls = 0;
};

class EchoSecurity : public base::kernel::RequestSecurityService {
public:
    std::string encrypt_uri(const std::string& uri, const std::string& cookie) override { return uri + "|" + cookie; }
    bool enable_remove_plain_cookie_data() override { return true; }
};

class RolloutTest : public ::testing::Test {
protected:
    void TearDown() override {
        base::kernel::set_device_manager(nullptr);
        base::kernel::set_device_info_manager(nullptr);
        base::kernel::set_url_table(nullptr);
        base::kernel::set_clipboard_manager(nullptr);
        base::kernel::set_request_security_manager(nullptr);
    }
    std::string local(const std::string& key) { return scope.stores.app->values[{"local_info", key}]; }
    base_util_test::FakeStoresScope scope;
};

TEST_F(RolloutTest, DeviceIdJoinsEachUrlShape) {
    std::string untouched = "https://h/p";
    base::util::append_deviceid_param(untouched);
    EXPECT_EQ("https://h/p", untouched) << "no device manager";

    auto devices = boost::make_shared<TestDevices>();
    base::kernel::set_device_manager(devices);
    base::util::append_deviceid_param(untouched);
    EXPECT_EQ("https://h/p", untouched) << "empty id";

    devices->id = "-123";
    struct Case {
        std::string url;
        std::string expected;
    } cases[] = {{"https://h/p", "https://h/p?deviceid=-123"},
                 {"https://h/p?", "https://h/p?deviceid=-123"},
                 {"https://h/p?a=1", "https://h/p?a=1&deviceid=-123"},
                 {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string url = c.url;
        base::util::append_deviceid_param(url);
        EXPECT_EQ(c.expected, url);
    }
}

TEST_F(RolloutTest, DeviceNameArrivesEncoded) {
    auto info = boost::make_shared<TestDeviceInfo>();
    base::kernel::set_device_info_manager(info);
    info->name = "My Laptop&x";
    std::string query;
    base::util::append_device_name_param(query);
    EXPECT_EQ(0u, query.rfind("dname=My", 0));
    EXPECT_EQ(std::string::npos, query.find(' '));
    EXPECT_EQ(std::string::npos, query.find("&x"));
    std::string more = "a=1";
    base::util::append_device_name_param(more);
    EXPECT_EQ("a=1&" + query, more);
    info->name.clear();
    std::string same = "a=1";
    base::util::append_device_name_param(same);
    EXPECT_EQ("a=1", same);
}

TEST_F(RolloutTest, VideoWallBuckets) {
    auto devices = boost::make_shared<TestDevices>();
    base::kernel::set_device_manager(devices);
    struct Case {
        const char* name;
        std::string id;
        const char* show_percent;
        std::string enabled;
        std::string show;
    } cases[] = {
        {"bucket 19, default show share", "1234519", nullptr, "1", "0"},
        {"bucket 19, show share 20", "1234519", "20", "1", "1"},
        {"bucket 5", "105", nullptr, "1", "1"},
        {"bucket 20", "1234520", "50", "0", "0"},
        {"id 0", "0", "50", "0", "0"},
        {"negative id", "-1234505", "50", "0", "0"},
        {"not a number", "12ab", "50", "0", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devices->id = c.id;
        if (c.show_percent) {
            scope.stores.app->values[{"application", "open_local_video_by_video_wall_percent_v1"}] = c.show_percent;
        } else {
            scope.stores.app->values.erase({"application", "open_local_video_by_video_wall_percent_v1"});
        }
        base::util::init_play_local_by_show_video_wall_state();
        EXPECT_EQ(c.enabled, local("enable_open_local_video_by_open_video_wall_v1"));
        EXPECT_EQ(c.show, local("show_open_local_video_by_video_wall"));
    }
    scope.stores.app->values[{"application", "enable_open_local_video_by_open_video_wall_v1"}] = "0";
    devices->id = "105";
    base::util::init_play_local_by_show_video_wall_state();
    EXPECT_EQ("0", local("enable_open_local_video_by_open_video_wall_v1")) << "the server can close it";
    EXPECT_EQ("0", local("show_open_local_video_by_video_wall"));
}

TEST_F(RolloutTest, LegacyBridgeCountsHundredthsOfAPercent) {
    EXPECT_FALSE(base::util::is_legacy_cloud_bridge_user_id()) << "no URL table";
    auto table = boost::make_shared<TestUrlTable>();
    base::kernel::set_url_table(table);
    struct Case {
        uint64_t uid;
        const char* percent;
        bool on;
    } cases[] = {{120000, "1", true},  {120001, "1", false}, {120000, nullptr, false},
                 {0, "10000", false},  {99999, "10000", true}, {120005, "-1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid);
        table->uid = c.uid;
        if (c.percent) {
            scope.stores.app->values[{"application", "enable_open_cloudbridge_percentV4_oldbridge"}] = c.percent;
        } else {
            scope.stores.app->values.erase({"application", "enable_open_cloudbridge_percentV4_oldbridge"});
        }
        EXPECT_EQ(c.on, base::util::is_legacy_cloud_bridge_user_id());
    }
}

TEST_F(RolloutTest, P2pParameterIsSignedOverTheTime) {
    const std::string text = base::util::process_p2p_param(7, 1024);
    const boost::property_tree::ptree tree = base::util::convert_string_to_ptree(text);
    EXPECT_EQ("1024", tree.get<std::string>("p2s_s"));
    EXPECT_EQ("1024", tree.get<std::string>("total_s"));
    const std::string tm = tree.get<std::string>("tm");
    std::string masked = "710241024" + tm;
    for (char& c : masked) c = static_cast<char>(c ^ CUMBREL_P2P_MASK);
    EXPECT_EQ(base::util::md5(masked), tree.get<std::string>("rnd"));
    std::vector<std::string> keys;
    for (const auto& child : tree) keys.push_back(child.first);
    EXPECT_EQ((std::vector<std::string>{"p2s_s", "total_s", "tm", "rnd"}), keys);
}

TEST_F(RolloutTest, ForwardersAnswerForMissingManagers) {
    EXPECT_EQ(5, base::util::process_clipboard_change());
    EXPECT_FALSE(base::util::enable_remove_plain_cookie_data());
    EXPECT_EQ("", base::util::halvard_encrypt_uri("/a", "STOKEN=1"));

    auto clipboard = boost::make_shared<CountingClipboard>();
    base::kernel::set_clipboard_manager(clipboard);
    base::kernel::set_request_security_manager(boost::make_shared<EchoSecurity>());
    EXPECT_EQ(0, base::util::process_clipboard_change());
    EXPECT_EQ(1, clipboard->calls);
    EXPECT_TRUE(base::util::enable_remove_plain_cookie_data());
    EXPECT_EQ("/a|STOKEN=1", base::util::halvard_encrypt_uri("/a", "STOKEN=1"));
}

}  // namespace
