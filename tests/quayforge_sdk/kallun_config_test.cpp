// The telemetry agent's configuration as the agent stand-in records it, against golden files:
// its start in both modes, the common configuration's options on devices 0, 1 and 3, and the
// identity option of login, membership, experiments, space and logout.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/platform/platform_library.h"
#include "base/qlm/library_manager.h"
#include "quayforge/core/kallun_config_manager.h"
#include "standins/kallunagent/kallun_agent.h"
#include "tests/quayforge_sdk/sdk_fixture.h"
#include "tools/testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;

class KallunConfigTest : public sdk_test::SdkFixture {
protected:
    void SetUp() override {
        SdkFixture::SetUp();
        table = weburl::get_weburlmanager();
        ASSERT_TRUE(table);
        ASSERT_EQ(0, table->set_common_param(R"({"channel":"t","devuid":"D1","client_type":8,"vip_flag":1})"));
    }

    // The agent's configuration records, with the sandbox folder written as <ROOT>.
    std::string records() const {
        std::ifstream file(box.file("agent.log"));
        std::string escaped_root = box.file("cache");
        std::string json_root;
        for (char c : escaped_root) json_root += c == '/' ? std::string("\\\\/") : std::string(1, c);
        std::string out;
        for (std::string line; std::getline(file, line);) {
            const std::string kind = line.substr(0, line.find('\t'));
            if (kind != "init" && kind != "setopt" && kind != "devopt" && kind != "cleanup") continue;
            for (std::size_t at; (at = line.find(json_root)) != std::string::npos;) line.replace(at, json_root.size(), "<ROOT>");
            out += line + "\n";
        }
        return out;
    }
    void clear_records() const { std::remove(box.file("agent.log").c_str()); }

    // Equal to the golden file; CUMBREL_UPDATE_GOLDEN=1 rewrites it instead.
    static void expect_golden(const std::string& name, const std::string& actual) {
        const std::string path = std::string(GOLDEN_DIR) + "/" + name;
        if (std::getenv("CUMBREL_UPDATE_GOLDEN") != nullptr) {
            std::ofstream(path) << actual;
            return;
        }
        std::ifstream file(path);
        ASSERT_TRUE(file) << path;
        std::stringstream golden;
        golden << file.rdbuf();
        EXPECT_EQ(golden.str(), actual) << name;
    }

    boost::shared_ptr<weburl::WebUrlManager> table;
};

TEST_F(KallunConfigTest, StartInBothModesAndEnd) {
    struct Case {
        const char* golden;
        bool local_player;
        const char* xlog_name;  // nullptr: no setting
        const char* xlog_enable;
    };
    const Case cases[] = {
        {"init_defaults.txt", false, nullptr, nullptr},
        {"init_settings.txt", false, "Named", "0"},
        {"init_local_player.txt", true, "Named", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        clear_records();
        store().erase("system_limit", "trace_log_xlog_name");
        store().erase("system_limit", "trace_log_xlog_enable");
        if (c.xlog_name) store().put("system_limit", "trace_log_xlog_name", c.xlog_name);
        if (c.xlog_enable) store().put("system_limit", "trace_log_xlog_enable", c.xlog_enable);
        // The second start finds its folder in place.
        EXPECT_EQ(0, sdk::KallunConfigManager().init_kallun(box.file("cache"), c.local_player));
        EXPECT_TRUE(fs::is_directory(box.file("cache/AppData")));
        EXPECT_EQ(0, sdk::KallunConfigManager().uninit_kallun());
        expect_golden(c.golden, records());
    }
}

TEST_F(KallunConfigTest, CommonConfigurationSetsEveryDeviceOption) {
    ASSERT_EQ(0, sdk::KallunConfigManager().init_kallun(box.file("cache"), false));
    clear_records();
    EXPECT_EQ(0, sdk::KallunConfigManager().set_common_config());
    expect_golden("common_defaults.txt", records());

    // Every setting given (the URL table always has a cuid: it makes one when none is stored).
    const std::pair<const char*, const char*> limits[] = {
        {"trace_log_upload_tags_name", "net,http"}, {"trace_log_upload_xlog_tags_name", "x"},
        {"trace_log_upload_tags_level", "48"},      {"trace_log_write_interval", "1000"},
        {"trace_log_write_cache_count", "5"},       {"trace_log_cache_file_days", "3"},
        {"trace_log_cache_file_size", "4096"},      {"trace_log_cache_file_count", "2"},
        {"trace_log_cache_line_count", "50"},       {"trace_log_line_size", "512"},
        {"trace_log_upload_enable_v1", "0"},        {"trace_log_xlog_upload_enable", "0"},
    };
    for (const auto& limit : limits) store().put("system_limit", limit.first, limit.second);
    store().put("url", "trace_log_upload_server_url", "https%3A%2F%2F127.0.0.1%3A9443%2Ftraces");
    store().put("url", "stat_log_upload_server_url", "https%3A%2F%2F127.0.0.1%3A9443%2Fstats");
    clear_records();
    EXPECT_EQ(0, sdk::KallunConfigManager().set_common_config());
    expect_golden("common_settings.txt", records());
    EXPECT_EQ(0, sdk::KallunConfigManager().uninit_kallun());
}

TEST_F(KallunConfigTest, IdentityOptionsOfLoginMembershipExperimentsSpaceAndLogout) {
    ASSERT_EQ(0, sdk::KallunConfigManager().init_kallun(box.file("cache"), false));
    clear_records();
    ASSERT_EQ(0, table->init_internal_state(login_json("4321", "sk")));
    EXPECT_EQ(0, sdk::KallunConfigManager().set_login_state());
    EXPECT_EQ(0, sdk::KallunConfigManager().set_vip_flag());
    EXPECT_EQ(0, sdk::KallunConfigManager().set_abtest_info(R"({"exp":"b","n":2})"));
    EXPECT_EQ(0, sdk::KallunConfigManager().set_cid("2001"));
    ASSERT_EQ(0, table->clear_internal_state_task());
    EXPECT_EQ(0, sdk::KallunConfigManager().clear_login_state());
    EXPECT_EQ(0, sdk::KallunConfigManager().uninit_kallun());
    const std::string recorded = records();
    expect_golden("identity.txt", recorded);
    EXPECT_EQ(std::string::npos, recorded.find("tmuss-token")) << "no login token reaches the agent";
    EXPECT_EQ(std::string::npos, recorded.find("st-1"));
    EXPECT_EQ(std::string::npos, recorded.find("TMUSS"));
}

TEST_F(KallunConfigTest, WithoutTheAgentOrTheUrlTable) {
    auto manager = utility::get_library_manager();
    ASSERT_TRUE(manager);
    (void)manager->unregister_library(base::platform::kLibraryKallunAgent);
    ASSERT_EQ(0, manager->register_library(base::platform::kLibraryKallunAgent, box.file("none/libkallunagent.so")));
    EXPECT_EQ(0, sdk::KallunConfigManager().init_kallun(box.file("cache"), false));
    EXPECT_EQ(1, sdk::KallunConfigManager().set_common_config()) << "no device 0";
    EXPECT_EQ(0, sdk::KallunConfigManager().set_login_state());
    EXPECT_EQ(0, sdk::KallunConfigManager().uninit_kallun());
    EXPECT_EQ("", records());

    weburl::weburlmanager_uninitialize();
    for (auto call : {&sdk::KallunConfigManager::set_common_config, &sdk::KallunConfigManager::set_login_state,
                      &sdk::KallunConfigManager::set_vip_flag}) {
        EXPECT_EQ(5, (sdk::KallunConfigManager().*call)());
    }

    // A log folder that cannot be made: the creation's code, and the agent is not started.
    std::ofstream(box.file("blocked")) << "a file where the folder should be";
    EXPECT_NE(0, sdk::KallunConfigManager().init_kallun(box.file("blocked"), false));
}

}  // namespace
