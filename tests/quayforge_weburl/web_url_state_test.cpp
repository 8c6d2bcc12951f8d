#include <atomic>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "base/kernel_services.h"
#include "base/util/digest.h"
#include "base/util/url_encoding.h"
#include "tests/quayforge_weburl/weburl_fixture.h"
#include "tools/testkit/wait_until.h"

namespace weburl_test {
namespace {

TEST_F(WebUrlFixture, HolderCountsUsersAndRefusesAnEmptyRoot) {
    EXPECT_EQ(weburl::weburlmanager_initialize(), 0);
    const auto first = weburl::get_weburlmanager();
    ASSERT_TRUE(first);
    EXPECT_EQ(weburl::weburlmanager_initialize(), 0);
    EXPECT_EQ(weburl::get_weburlmanager(), first);
    weburl::weburlmanager_uninitialize();
    EXPECT_EQ(weburl::get_weburlmanager(), first);
    weburl::weburlmanager_uninitialize();
    EXPECT_FALSE(weburl::get_weburlmanager());
    weburl::weburlmanager_uninitialize();
    EXPECT_FALSE(weburl::get_weburlmanager());

    store().put("url", "pass_https_root_path", "");
    EXPECT_EQ(weburl::weburlmanager_initialize(), 5);
    EXPECT_FALSE(weburl::get_weburlmanager());
    put_roots();
    EXPECT_EQ(weburl::weburlmanager_initialize(), 0);
    EXPECT_NE(weburl::get_weburlmanager(), first);
    weburl::weburlmanager_uninitialize();
}

TEST_F(WebUrlFixture, RootsFollowTheSettingsAndTheSwitch) {
    store().put("url", "cumbrel_https_root_path", "https%3A%2F%2F127.0.0.1%3A7000%2F");
    store().put("application", "enterprise_appid", "146207");
    make_table();
    EXPECT_EQ(table->get_cumbrel_root(), "https://127.0.0.1:7000/");
    EXPECT_EQ(table->get_pass_root(), "https://127.0.0.1:9444/");
    store().put("system_limit", "network_switch_https", "0");
    EXPECT_EQ(table->get_cumbrel_root(), kWebHttp);
    std::string url;
    ASSERT_EQ(table->get_file_list_url("9", "/", 1, 10, url, 0, 200, 0), 0);
    EXPECT_EQ(url.rfind(std::string(kWebHttp) + "mid_enterprise_v2/api/list?app_id=146207&cid=9&", 0), 0u) << url;
}

TEST_F(WebUrlFixture, BaseQueryCarriesTheIdentityBeforeAndAfterConfiguration) {
    make_table();
    std::string device;
    table->get_device_id(device, true);
    std::string query;
    ASSERT_EQ(table->get_common_param(query), 0);
    EXPECT_EQ(without_logid(query), "clienttype=21&channel=&version=4.38.0&devuid=" +
                                        base::util::url_encode(device) +
                                        "&cuid=TMMV-TEST&devarch=arm64&vip=0&logid=L");
    EXPECT_FALSE(table->get_is_common_param_set());

    ASSERT_EQ(table->set_common_param(R"({"channel":"a b","devuid":"D/1","client_type":8,"vip_flag":1})"), 0);
    ASSERT_EQ(table->set_common_param(R"({"channel":"second"})"), 0);
    ASSERT_EQ(table->get_common_param(query), 0);
    EXPECT_EQ(without_logid(query),
              "clienttype=8&channel=a%20b&version=4.38.0&devuid=D%2f1&cuid=TMMV-TEST&devarch=arm64&vip=1&logid=L");
    EXPECT_TRUE(table->get_is_common_param_set());
    EXPECT_EQ(query.find("rand="), std::string::npos);
}

TEST_F(WebUrlFixture, ConfigurationRulesForVersionAndBadValues) {
    struct Case {
        const char* name;
        const char* json;
        BrowserCode answer;
        const char* version;
        bool flag;
    };
    const Case cases[] = {
        {"empty app_version takes the version from the user agent",
         R"({"app_version":"","ua":"cumbrel;7.1.0;mac"})", 0, "7.1.0", true},
        {"absent app_version keeps the held version", R"({"ua":"x"})", 0, "4.38.0", true},
        {"non-numeric client type fails after earlier keys", R"({"devuid":"NEW","client_type":"abc"})", 7, "4.38.0",
         false},
        {"text that is not JSON", "{nope", 7, "4.38.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_table();
        EXPECT_EQ(table->set_common_param(c.json), c.answer);
        std::string version;
        table->get_version(version);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(table->get_is_common_param_set(), c.flag);
    }
    // The failed configuration stored the device id but left the base query alone.
    std::string device, query;
    make_table();
    table->get_device_id(device, true);
    EXPECT_EQ(table->set_common_param(R"({"devuid":"NEW","client_type":"abc"})"), 7);
    std::string held;
    table->get_device_id(held, true);
    EXPECT_EQ(held, "NEW");
    table->get_common_param(query);
    EXPECT_NE(query.find("devuid=" + base::util::url_encode(device)), std::string::npos);
}

TEST_F(WebUrlFixture, ALoginFolderNameThatIsAPathIsRefused) {
    make_table();
    const std::string data = box.file("data");
    for (const char* bad : {"../../escaped", "a/b", ".."}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(table->init_internal_state(login_json("55", "k").substr(0, login_json("55", "k").find(R"("mdr")")) +
                                             R"("mdr":")" + bad + R"("})"),
                  7);
    }
    EXPECT_FALSE(boost::filesystem::exists(box.file("escaped")));
    EXPECT_FALSE(boost::filesystem::exists(data + "/escaped"));
    ASSERT_EQ(table->init_internal_state(login_json("55", "k")), 0);
    std::string folder;
    ASSERT_EQ(table->get_personal_cache_dir(folder), 0);
    EXPECT_NE(folder.find("/folder7"), std::string::npos) << folder;
}

TEST_F(WebUrlFixture, SignatureMatchesAnIndependentComputation) {
    make_table();
    const std::string plain = std::string("k\0\xff-sign", 7);
    ASSERT_EQ(table->init_internal_state(login_json("123456", plain)), 0);
    EXPECT_EQ(table->get_sign_key(), plain);
    ASSERT_EQ(table->set_timestamp(1700000000), 0);
    now_ms += 2500;  // the server time advances with the monotonic clock
    std::string device, query;
    table->get_device_id(device, true);
    ASSERT_EQ(table->get_common_param(query), 0);
    const std::string t = "1700000002";
    const std::string expected = sha1_hex(sha1_hex("tmuss-token") + "123456" + plain + t + device);
    EXPECT_NE(query.find("&rand=" + expected + "&time=" + t + "&vip=0&logid="), std::string::npos) << query;
}

TEST_F(WebUrlFixture, ServerTimeNeedsAMillisecondAndAPositiveValue) {
    make_table();
    EXPECT_EQ(table->set_timestamp(0), 7);
    ASSERT_EQ(table->set_timestamp(1000), 0);
    EXPECT_GT(table->get_current_sys_time(), 1600000000);  // local clock until time passes
    now_ms += 1;
    EXPECT_EQ(table->get_current_sys_time(), 1000);
    now_ms += 61999;
    EXPECT_EQ(table->get_current_sys_time(), 1062);
}

TEST_F(WebUrlFixture, UpdateUrlReplacesTheQueryAndKeepsWhatFollows) {
    make_table();
    struct Case {
        const char* name;
        std::string url;
        BrowserCode answer;
        std::string expected;  // logid normalised
    };
    std::string fresh;
    table->get_common_param(fresh);
    fresh = without_logid(fresh);
    const Case cases[] = {
        {"query right after the question mark gets an ampersand", "https://h/api/filemetas?clienttype=1&logid=AAAAAA",
         0, "https://h/api/filemetas?&" + fresh},
        {"parameters after the old log id stay", "https://h/x?a=1&clienttype=1&vip=0&logid=AAAAAA&parent_path=%2f",
         0, "https://h/x?a=1&" + fresh + "&parent_path=%2f"},
        {"no clienttype", "https://h/x?a=1&logid=AAAAAA", 1, "https://h/x?a=1&logid=AAAAAA"},
        {"no logid", "https://h/x?clienttype=1", 1, "https://h/x?clienttype=1"},
        {"log id too short", "https://h/x?clienttype=1&logid=AB", 1, "https://h/x?clienttype=1&logid=AB"},
        {"nothing before the query", "clienttype=1&logid=AAAAAA", 1, "clienttype=1&logid=AAAAAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string url = c.url;
        EXPECT_EQ(table->update_url_common_param(url), c.answer);
        EXPECT_EQ(without_logid(url), c.answer == 0 ? c.expected : without_logid(c.expected));
    }
}

TEST_F(WebUrlFixture, CuidIsMadeOncePersistedAndReused) {
    store().erase("local_info", "cuid");
    make_table();
    std::string stored;
    ASSERT_EQ(store().get_string("local_info", "cuid", stored), 0);
    EXPECT_EQ(stored.rfind("TMMV-", 0), 0u);
    std::string a, b;
    table->get_cuid(a);
    table->get_cuid(b);
    EXPECT_EQ(a, stored);
    EXPECT_EQ(b, stored);
}

TEST_F(WebUrlFixture, LoginTextsAndTheirPartialEffects) {
    struct Case {
        const char* name;
        std::string json;
        BrowserCode answer;
        std::string uk;
        bool signed_in;  // sign key deciphered and tokens held
    };
    const Case cases[] = {
        {"numeric user key", R"({"uk":42,"cookies":[],"sign_key":")" + base64(rc4("sk", "42")) +
                                 R"(","tmuss":"t","stoken":"s"})",
         0, "42", true},
        {"empty user key", R"({"uk":"","cookies":[],"sign_key":"eA==","tmuss":"t","stoken":"s"})", 7, "", false},
        {"missing stoken keeps what came before", R"({"uk":"7","cookies":["c"],"sign_key":")" +
                                                      base64(rc4("sk", "7")) + R"(","tmuss":"t","vip_flag":2})",
         7, "7", true},
        {"non-numeric vip flag", R"({"uk":"8","cookies":[],"sign_key":"eA==","tmuss":"t","vip_flag":"x","stoken":"s"})",
         7, "8", true},
        {"not JSON", "{", 7, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_table();
        EXPECT_EQ(table->init_internal_state(c.json), c.answer);
        EXPECT_EQ(table->get_uk(), c.uk);
        std::string token;
        EXPECT_EQ(table->get_tmstoken(token), c.signed_in ? 0 : 5);
        if (c.signed_in) {
            EXPECT_EQ(token, base::util::md5("t"));
        }
    }
}

TEST_F(WebUrlFixture, SignKeyThatIsNotBase64LeavesRequestsUnsigned) {
    make_table();
    ASSERT_EQ(table->init_internal_state(R"({"uk":"5","cookies":[],"sign_key":"!!!","tmuss":"t","stoken":"s"})"), 0);
    EXPECT_EQ(table->get_sign_key(), "");
    std::string query;
    table->get_common_param(query);
    EXPECT_EQ(query.find("&rand="), std::string::npos);
    EXPECT_EQ(query.find("&time="), std::string::npos);
}

TEST_F(WebUrlFixture, LoginMakesTheCacheFolderAndLogoutClearsEveryCredential) {
    make_table();
    ASSERT_EQ(table->init_internal_state(login_json("99", "key", R"(,"pass_stoken":"ps","vip_level":3)")), 0);
    std::string folder;
    table->get_personal_cache_dir(folder);
    EXPECT_EQ(folder, box.file("data") + "/TolmeraCumbrel/folder7/");
    EXPECT_TRUE(boost::filesystem::is_directory(folder));
    table->set_uid(77);
    table->set_cid("12");

    ASSERT_EQ(table->clear_internal_state(), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return table->get_uid() == 0; }));
    std::vector<std::string> cookies{"old"};
    table->get_cookies(cookies);
    EXPECT_TRUE(cookies.empty());
    for (const std::string& value : {table->get_uk(), table->get_tmuss(), table->get_stoken(), table->get_pass_stoken(),
                                     table->get_sk(), table->get_sign_key(), table->get_mdr()}) {
        EXPECT_EQ(value, "");
    }
    EXPECT_EQ(table->get_cid(), "0");
    EXPECT_EQ(table->get_vip_level(), 0);
    std::string token = "kept";
    EXPECT_EQ(table->get_tmstoken(token), 5);
    EXPECT_EQ(token, "kept");
    EXPECT_TRUE(boost::filesystem::is_directory(folder));
}

TEST_F(WebUrlFixture, CookiesGainTheSandboxSceneOnlyWhenSet) {
    make_table();
    ASSERT_EQ(table->init_internal_state(login_json("1", "k")), 0);
    struct Case {
        const char* name;
        const char* open;
        const char* scene;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"sandbox off", "0", "v", {"TMUSS=abc", "STOKEN=def"}},
        {"sandbox on without scene", "1", "", {"TMUSS=abc", "STOKEN=def"}},
        {"sandbox on with scene", "1", "v9", {"TMUSS=abc", "STOKEN=def", "sandbox_scene_uid=v9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store().put("application", "is_open_sandbox", c.open);
        store().put("application", "sandbox_scene_uid", c.scene);
        std::vector<std::string> cookies;
        EXPECT_EQ(table->get_cookies(cookies), 0);
        EXPECT_EQ(cookies, c.expected);
    }
}

TEST_F(WebUrlFixture, IdentityAndLoginSurviveConcurrentReadersAndWriters) {
    make_table();
    std::atomic<bool> stop{false};
    std::atomic<int> built{0};
    std::atomic<bool> finished{false};
    base::messageloop::post_network_task([&] {
        do {
            std::string url;
            if (table->get_file_list_url("0", "/d", 1, 1, url, 0, 200, 0) == 0) ++built;
        } while (!stop);
        finished = true;
    });
    for (int i = 0; i < 200; ++i) {
        const std::string config = R"({"ua":"cumbrel;1.0;x","devuid":"dev-)" + std::to_string(i) + R"("})";
        table->set_common_param(config.c_str());
        table->init_internal_state(login_json(std::to_string(1000 + i), "key"));
        table->clear_init_param();
    }
    stop = true;
    ASSERT_TRUE(testkit::wait_until([&] { return finished.load(); }));
    EXPECT_GT(built.load(), 0);
}

// The base library's requests reach the table only through the registered service, so it
// must follow the holder: present and live while the table is up, gone once it is down.
TEST_F(WebUrlFixture, BaseLibrarySeesTheLiveTableWhileItIsUp) {
    EXPECT_FALSE(base::kernel::get_url_table());
    ASSERT_EQ(weburl::weburlmanager_initialize(), 0);
    const auto service = base::kernel::get_url_table();
    ASSERT_TRUE(service);
    ASSERT_EQ(weburl::get_weburlmanager()->init_internal_state(login_json("4321", "sk")), 0);
    EXPECT_EQ(service->get_uid(), weburl::get_weburlmanager()->get_uid());
    EXPECT_EQ(service->get_uk(), "4321");
    EXPECT_EQ(service->get_stoken(), "st-1");
    std::vector<std::string> cookies;
    ASSERT_EQ(weburl::get_weburlmanager()->get_cookies(cookies), 0);
    EXPECT_EQ(service->get_login_cookies(), cookies);
    std::string url;
    std::string expected;
    EXPECT_EQ(service->get_app_cfg_url(url), weburl::get_weburlmanager()->get_app_cfg_url(expected));
    EXPECT_FALSE(url.empty());
    EXPECT_EQ(without_logid(url), without_logid(expected));
    weburl::weburlmanager_uninitialize();
    EXPECT_FALSE(base::kernel::get_url_table());
}

}  // namespace
}  // namespace weburl_test
