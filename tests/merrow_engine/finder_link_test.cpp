// The Finder link as the kernel meets it through the local-menu table: what a login
// publishes, the menu commands with their rights gate, and moves into the sync root.
#include <fstream>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "merrowsdk/merrow_sdk.h"
#include "tests/merrow_engine/engine_fixture.h"
#include "tools/merrow_host/merrow_host.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

using merrow_host::MerrowHost;
namespace fs = boost::filesystem;

class FinderMenu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.loaded()) << host.error();
        host.set_setting(false, "url", "cumbrel_http_root_path", "http%3A%2F%2F127.0.0.1%3A9%2F");
        host.set_setting(false, "url", "cumbrel_https_root_path", "https%3A%2F%2F127.0.0.1%3A9%2F");
        root = box.file("root");
        fs::create_directories(root);
        host.set_setting(true, "SyncSetting", "ent_sync_info", R"({"5":{"local_sync_path":")" + root + R"("}})");
        host.set_setting(true, "GeneralSetting", "workspace_used", "1");
        ASSERT_EQ(host.init(R"({"app_cache_dir":")" + box.path() + R"("})"), 0);
        ASSERT_EQ(host.install_tables(), 0);
    }

    int login(int vip = 1) {
        return host.login(R"({"cid":"5","uk":"7","cookies":[],"sign_key":"","tmuss":"t","vip_flag":)" +
                          std::to_string(vip) + R"(,"user_cache_dir":")" + box.path() + R"("})");
    }

    int notify(int type, const std::string& text) {
        return host.function<int (*)(MerrowLocalMenuNotifyType, const char*)>("merrow_local_menu_notify")(
            static_cast<MerrowLocalMenuNotifyType>(type), text.c_str());
    }

    // The texts of one common event, each read as JSON and written again compactly.
    std::vector<std::string> events(int id) const {
        std::vector<std::string> texts;
        for (const auto& call : host.calls("common_event")) {
            if (call.numbers.at(0) == id) {
                texts.push_back(nlohmann::ordered_json::parse(call.text, nullptr, false).dump());
            }
        }
        return texts;
    }

    testkit::Sandbox box{"merrow-finder"};
    MerrowHost host{merrow_test::edition(), box.file("settings.json")};
    std::string root;
};

TEST_F(FinderMenu, ALoginPublishesTheLinkKeysInOrder) {
    if (!host.enterprise()) {
        GTEST_SKIP() << "the personal edition publishes its own keys from its own folder record";
    }
    ASSERT_EQ(login(), 0);
    ASSERT_TRUE(host.wait_for_text("ipc_post_event", "change_ent_sync_dir"));
    std::vector<std::string> keys;
    for (const auto& call : host.calls("ipc_write_value")) {
        keys.push_back(call.text.substr(0, call.text.find('=')));
    }
    EXPECT_EQ(keys, std::vector<std::string>({"ent_sync_user_dir", "ent_log_status", "ent_sync_dir_list",
                                              "ent_root_dir", "ent_sync_enable"}));
    EXPECT_EQ(host.shared_value("ent_root_dir"), root);
    EXPECT_EQ(host.shared_value("ent_sync_enable"), "0") << "not syncing yet";
    const auto posted = host.calls("ipc_post_event");
    ASSERT_EQ(posted.size(), 1u);
    const auto payload = nlohmann::json::parse(posted[0].text.substr(posted[0].text.find(' ') + 1), nullptr, false);
    EXPECT_EQ(payload.value("path", ""), root);
    EXPECT_EQ(payload.value("status", ""), "0");
}

TEST_F(FinderMenu, CommandsAndTheirRightsGate) {
    ASSERT_EQ(login(1), 0);
    EXPECT_EQ(notify(0, ""), 7);
    EXPECT_EQ(notify(9, "/x"), 8);
    EXPECT_EQ(notify(0, "/a/b"), 0);
    EXPECT_EQ(events(1), std::vector<std::string>({R"({"local_path":"/a/b"})"}));
    EXPECT_EQ(notify(1, "/a/c"), 0);
    EXPECT_EQ(events(2), std::vector<std::string>({R"({"local_path":"/a/c"})"}));
    for (const int type : {3, 5, 6}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(notify(type, "/a"), 0);
    }
    EXPECT_EQ(events(8), std::vector<std::string>({R"({"scene_id":"11","privilege":"selectsync"})",
                                                   R"({"scene_id":"11","privilege":"cloudbridge"})",
                                                   R"({"scene_id":"11","privilege":"cloudbridge"})"}));
    EXPECT_EQ(notify(4, "/a"), 0);
    EXPECT_EQ(notify(7, "thumb"), 0);
    EXPECT_EQ(events(8).size(), 3u) << "types 4 and 7 need no rights";
}

TEST_F(FinderMenu, MovesIntoTheRootNeverReplaceAndTakeOnlyPlainItemsFromOutside) {
    if (!host.enterprise()) {
        GTEST_SKIP() << "the personal edition's root comes from its own folder record";
    }
    ASSERT_EQ(login(), 0);
    const std::string outside = box.file("outside");
    fs::create_directories(outside + "/-");
    std::ofstream(outside + "/-/inner.txt") << "inner";
    std::ofstream(outside + "/a.txt") << "new";
    std::ofstream(outside + "/same.txt") << "theirs";
    std::ofstream(root + "/same.txt") << "mine";
    fs::create_symlink(outside + "/a.txt", outside + "/link");
    std::ofstream(root + "/inside.txt") << "x";
    const std::string list = R"([")" + outside + R"(/-",")" + outside + R"(/a.txt",")" + outside +
                             R"(/same.txt",")" + outside + R"(/link",")" + root + R"(/inside.txt",")" + outside +
                             R"(/missing"])";
    EXPECT_EQ(notify(2, list), 0);
    EXPECT_TRUE(fs::exists(root + "/-/inner.txt")) << "a folder named \"-\" moves whole";
    EXPECT_TRUE(fs::exists(outside)) << "and its parent stays";
    EXPECT_TRUE(fs::exists(root + "/a.txt"));
    std::ifstream mine(root + "/same.txt");
    std::string text;
    mine >> text;
    EXPECT_EQ(text, "mine") << "an item of the same name is never replaced";
    EXPECT_TRUE(fs::exists(outside + "/same.txt"));
    EXPECT_TRUE(fs::is_symlink(outside + "/link")) << "links stay where they are";
    EXPECT_FALSE(fs::exists(root + "/link"));
    EXPECT_TRUE(fs::exists(root + "/inside.txt"));
}

TEST_F(FinderMenu, AMoveWithoutARootMovesNothing) {
    host.set_setting(true, "SyncSetting", "ent_sync_info", "");
    ASSERT_EQ(login(), 0);
    std::ofstream(box.file("a.txt")) << "a";
    EXPECT_EQ(notify(2, R"([")" + box.file("a.txt") + R"("])"), 0);
    EXPECT_TRUE(fs::exists(box.file("a.txt")));
    EXPECT_FALSE(fs::exists("/a.txt"));
}

}  // namespace
