#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "base/kernel_services.h"
#include "base/platform/platform_library.h"
#include "base/platform/user_folders.h"
#include "base/qlm/library_manager.h"
#include "quayforge/sdk/kernel/lirrap2p_util_manager.h"
#include "quayforge/sdk/kernel/sdk_lirrap2p.h"
#include "quayforge/utility/peer_managers.h"
#include "quayforge/utility/utility.h"
#include "quayforge/weburl/web_url_manager.h"
#include "standins/kernel/kernel_engine.h"
#include "tests/quayforge_utility/utility_fixture.h"
#include "tools/testkit/wait_until.h"

namespace utility_test {
namespace {

using Calls = std::vector<std::pair<int, std::string>>;

class FixedDevices : public base::kernel::DeviceService {
public:
    BrowserCode generate_device_id(std::string& out) override { return get_device_id(out); }
    BrowserCode get_device_id(std::string& out) override {
        out = "DEVICE-42";
        return 0;
    }
};

// The engine stand-in, loaded by id from the build, records what reaches it.
class P2pParams : public UtilityFixture {
protected:
    void SetUp() override {
        UtilityFixture::SetUp();
        record = box.file("engine_calls.txt");
        setenv(KERNEL_STANDIN_RECORD_ENV, record.c_str(), 1);
        unsetenv(KERNEL_STANDIN_VERSION_ENV);
        ASSERT_EQ(g_object_library_manager.initialize(), 0);
        const char* build = std::getenv("CUMBREL_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        (void)g_object_library_manager.get()->unregister_library(base::platform::kLibraryKernel);
        ASSERT_EQ(g_object_library_manager.get()->register_library(base::platform::kLibraryKernel,
                                                                   std::string(build) + "/lib/libkernel.so"),
                  0);
        ASSERT_EQ(g_object_lirra_p2p_manager.initialize(), 0);
    }
    void TearDown() override {
        g_object_lirra_p2p_manager.uninitialize();
        g_object_library_manager.uninitialize();
        base::kernel::set_device_manager(nullptr);
        unsetenv(KERNEL_STANDIN_RECORD_ENV);
        unsetenv(KERNEL_STANDIN_VERSION_ENV);
        UtilityFixture::TearDown();
    }

    // Every "<id> <length>:<value>" record line, in the order the engine received them.
    Calls recorded() const {
        Calls calls;
        const std::string text = testkit::read_file(record);
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t space = text.find(' ', at);
            const std::size_t colon = text.find(':', space);
            if (space == std::string::npos || colon == std::string::npos) break;
            const std::size_t length = std::stoul(text.substr(space + 1, colon - space - 1));
            if (colon + 1 + length > text.size()) break;
            calls.emplace_back(std::stoi(text.substr(at, space - at)), text.substr(colon + 1, length));
            at = colon + 1 + length + 1;
        }
        return calls;
    }
    Calls wait_for(std::size_t count) const {
        testkit::wait_until([&] { return recorded().size() >= count; });
        return recorded();
    }
    static std::vector<int> ids(const Calls& calls) {
        std::vector<int> out;
        for (const auto& c : calls) out.push_back(c.first);
        return out;
    }

    std::string record;
};

TEST_F(P2pParams, SignedInUserAndCommonParametersReachTheEngineInOrder) {
    sign_in();
    auto table = weburl::get_weburlmanager();
    table->set_uid(77001);
    table->set_vip_flag_and_level(2, 5);
    base::kernel::set_device_manager(boost::make_shared<FixedDevices>());
    ASSERT_EQ(utility::update_p2p_user_param(), 0);
    ASSERT_EQ(utility::update_p2p_common_param(), 0);
    const Calls calls = wait_for(12);
    ASSERT_EQ(ids(calls), (std::vector<int>{5, 3, 17, 18, 19, 20, 31, 4, 32, 33, 35, 43}));
    EXPECT_EQ(calls[0].second, "4242");
    EXPECT_EQ(calls[1].second, "77001");
    EXPECT_EQ(calls[2].second, "tmuss-token");
    EXPECT_EQ(calls[3].second, "st-1");
    EXPECT_EQ(calls[4].second, "st-1");
    EXPECT_EQ(calls[5].second, "3") << "VIP flag 2 gives level text 3";
    std::string version;
    table->get_version(version);
    // The kernel's JSON writer escapes "/" and ends the text with a line feed.
    const std::string sk = std::regex_replace(table->get_sk(), std::regex("/"), "\\/");
    EXPECT_EQ(calls[6].second, R"({"encode_sk":")" + sk + R"(","devuid":"dev-9","version_app":")" +
                                   version + R"(","cuid":"TMMV-TEST","deviceid":"DEVICE-42","support_long_path":"true"})" "\n")
        << "keys in their order, support_long_path last";
    EXPECT_EQ(calls[7].second, base::platform::get_app_def_download_dir()) << "no stored download folder";
    EXPECT_EQ(calls[8].second, "cumbrel-test/2.1");
    EXPECT_EQ(calls[9].second, "chan-7");
    EXPECT_EQ(calls[10].second, R"({"name":"workspace","max_count":"21"})" "\n")
        << "the kernel's JSON writer ends its text with a line feed";
    EXPECT_EQ(calls[11].second, "1");
}

TEST_F(P2pParams, SettingsAndMissingValuesShapeWhatIsSent) {
    app().put("system_limit", "max_sync_download_task_count", "5");
    app().put("application", "enable_add_plain_cookie_data", "0");
    personal().set_string("local_info", "downloadPath", "/data/My Downloads");
    sign_in();
    ASSERT_EQ(utility::update_p2p_user_param(), 0);
    ASSERT_EQ(utility::update_p2p_common_param(), 0);
    const Calls calls = wait_for(11);
    // No numeric id: no parameter 3.
    ASSERT_EQ(ids(calls), (std::vector<int>{5, 17, 18, 19, 20, 31, 4, 32, 33, 35, 43}));
    EXPECT_EQ(calls[4].second, "1") << "VIP flag 0 gives level text 1";
    EXPECT_EQ(calls[5].second.find("deviceid"), std::string::npos) << "no device registry running";
    EXPECT_EQ(calls[6].second, "/data/My Downloads");
    EXPECT_EQ(calls[9].second, R"({"name":"workspace","max_count":"6"})" "\n");
    EXPECT_EQ(calls[10].second, "0");
}

TEST_F(P2pParams, MissingManagersSetNothing) {
    EXPECT_EQ(utility::update_p2p_common_param(), 5) << "no URL table";
    EXPECT_EQ(utility::update_p2p_user_param(), 5);
    EXPECT_EQ(utility::update_tessik_user_param(), 5);
    sign_in();
    g_object_lirra_p2p_manager.uninitialize();
    EXPECT_EQ(utility::update_p2p_common_param(), 5);
    EXPECT_EQ(utility::update_p2p_user_param(), 1);
    EXPECT_EQ(utility::update_tessik_user_param(), 1) << "no BitTorrent download manager";
    EXPECT_EQ(utility::update_p2p_sdk_mode(), 0);
    EXPECT_TRUE(recorded().empty());
}

TEST_F(P2pParams, VersionIsAGuardedCopy) {
    auto engine = g_object_lirra_p2p_manager.get();
    setenv(KERNEL_STANDIN_VERSION_ENV, "-", 1);
    EXPECT_EQ(engine->lirrap2p_get_sdk_version(), "") << "no version yet";
    unsetenv(KERNEL_STANDIN_VERSION_ENV);
    EXPECT_EQ(engine->lirrap2p_get_sdk_version(), "3.12.0.8");
    // Missing again, or longer than any version may be: the last good one stays.
    setenv(KERNEL_STANDIN_VERSION_ENV, "-", 1);
    EXPECT_EQ(engine->lirrap2p_get_sdk_version(), "3.12.0.8");
    const std::string oversized(sdk::kMaxParamLength + 1, '9');
    setenv(KERNEL_STANDIN_VERSION_ENV, oversized.c_str(), 1);
    EXPECT_EQ(engine->lirrap2p_get_sdk_version(), "3.12.0.8");
    const std::string longest(sdk::kMaxParamLength, '8');
    setenv(KERNEL_STANDIN_VERSION_ENV, longest.c_str(), 1);
    EXPECT_EQ(engine->lirrap2p_get_sdk_version(), longest);
    EXPECT_EQ(engine->lirrap2p_get_p2p_crash_count(), 0u);
    // Without the engine library the kept version is still answered.
    (void)g_object_library_manager.get()->unregister_library(base::platform::kLibraryKernel);
    EXPECT_EQ(engine->lirrap2p_get_sdk_version(), longest);
    // Null and huge parameter texts are carried as they are.
    ASSERT_EQ(g_object_library_manager.get()->register_library(
                  base::platform::kLibraryKernel, std::string(std::getenv("CUMBREL_BUILD_DIR")) + "/lib/libkernel.so"),
              0);
    engine->lirrap2p_set_param(44, nullptr);
    engine->lirrap2p_set_param(29, std::string(1 << 20, 'x').c_str());
    const Calls calls = wait_for(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(44, std::string()));
    EXPECT_EQ(calls[1].second.size(), 1u << 20);
}

TEST_F(P2pParams, CheckUrlCarriesTheEnginesVersion) {
    sign_in();
    auto table = weburl::get_weburlmanager();
    std::string url;
    ASSERT_EQ(table->get_p2p_cms_check_url(0, 200, 0, "/a b.mp4", url), 0);
    EXPECT_NE(url.find("&version=3.12.0.8&cr_cnt=0"), std::string::npos) << url;
    // The engine goes away: the version it gave last is kept.
    g_object_lirra_p2p_manager.uninitialize();
    ASSERT_EQ(table->get_p2p_cms_check_url(0, 200, 0, "/a b.mp4", url), 0);
    EXPECT_NE(url.find("&version=3.12.0.8&cr_cnt=0"), std::string::npos) << url;
}

class RecordingSwitches : public utility::peers::ProductSwitchPeer {
public:
    BrowserCode get_p2p_mode(std::int32_t* mode) override {
        if (mode == nullptr) return 7;
        *mode = 2;
        return 0;
    }
    BrowserCode set_common_switch(std::int32_t type, bool on) override {
        calls.emplace_back(type, on);
        return 0;
    }
    std::vector<std::pair<int, bool>> calls;
};

TEST(P2pMode, TextPicksTheSwitchRequests) {
    EXPECT_EQ(utility::set_p2p_mode("1"), 5) << "no product switch manager";
    EXPECT_EQ(utility::set_p2p_mode("x"), 7) << "the text is judged first";
    std::int32_t mode = -1;
    EXPECT_EQ(utility::get_p2p_mode(&mode), 5);
    auto switches = boost::make_shared<RecordingSwitches>();
    utility::peers::set_productswitch_manager(switches);
    struct Case {
        const char* text;
        BrowserCode code;
        std::vector<std::pair<int, bool>> requests;
    };
    const Case cases[] = {
        {"2", 0, {{2, true}, {3, false}}},
        {"1", 0, {{3, true}}},
        {"+0", 0, {{2, false}}},
        {"3", 7, {}},
        {"-1", 7, {}},
        {"", 7, {}},
        {"one", 7, {}},
        {"1 ", 7, {}},
        {"99999999999", 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        switches->calls.clear();
        EXPECT_EQ(utility::set_p2p_mode(c.text), c.code);
        EXPECT_EQ(switches->calls, c.requests);
    }
    EXPECT_EQ(utility::get_p2p_mode(&mode), 0);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(utility::get_p2p_mode(nullptr), 7);
    utility::peers::set_productswitch_manager(nullptr);
}

class RecordingBt : public utility::peers::BtDownloadPeer {
public:
    BrowserCode update_common_param(const std::string& version, const std::string& tmuss, const std::string& device,
                                    const std::string& agent, std::uint64_t uid) override {
        calls.push_back({version, tmuss, device, agent, std::to_string(uid)});
        return 0;
    }
    std::vector<std::vector<std::string>> calls;
};

TEST_F(UtilityFixture, BitTorrentIdentityGoesOverOnlyWithALoginToken) {
    sign_in();
    auto table = weburl::get_weburlmanager();
    table->set_uid(5150);
    auto bt = boost::make_shared<RecordingBt>();
    utility::peers::set_btdownload_manager(bt);
    EXPECT_EQ(utility::update_tessik_user_param(), 0);
    std::string version;
    table->get_version(version);
    ASSERT_EQ(bt->calls.size(), 1u);
    EXPECT_EQ(bt->calls[0], (std::vector<std::string>{version, "tmuss-token", "dev-9", "cumbrel-test/2.1", "5150"}));
    ASSERT_EQ(table->clear_internal_state(), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return table->get_tmuss().empty(); }));
    EXPECT_EQ(utility::update_tessik_user_param(), 0) << "no token yet: nothing to do";
    EXPECT_EQ(bt->calls.size(), 1u);
    utility::peers::set_btdownload_manager(nullptr);
}

TEST_F(UtilityFixture, PluginSystemGateFollowsSettingAndSystemVersion) {
    struct Case {
        const char* version;
        bool supported;
    };
    const Case cases[] = {{"10.14.6", false}, {"10.9", false}, {"10.15", true}, {"11.0", true},
                          {"14.2.1", true},   {"10..15", true}, {"10", false},   {"", false},
                          {"x.15", false},    {"10.1a", false}, {"99999999999.1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(utility::is_qlm_supported_version(c.version), c.supported);
    }
    bool enabled = true;
    EXPECT_EQ(utility::is_user_qlm_enable(enabled), 0);
    EXPECT_FALSE(enabled) << "switch off by default";
    app().put("system_limit", "enable_plugin_system", "1");
    EXPECT_EQ(utility::is_user_vidoe_qlm_enable(enabled), 0);
    EXPECT_EQ(enabled, utility::is_enable_qlm_system());
}

}  // namespace
}  // namespace utility_test
