// The engine's URL table: common query, both editions' URLs, login and configuration texts,
// and the HTTPS fall-back on the manual clock.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "base/timer/clock.h"
#include "base/timer/manual_clock.h"
#include "base/util/base64.h"
#include "base/util/digest.h"
#include "base/util/rc4_cipher.h"
#include "base/util/url_encoding.h"
#include "merrowsdk/setting/app_setting_manager.h"
#include "merrowsdk/utility/utility.h"
#include "merrowsdk/weburl/cumbrel_web_url_manager.h"
#include "tests/merrowsdk_services/recording_host.h"

using merrow::CumbrelWebUrlManager;
using merrow_test::RecordingHost;

namespace {

#if defined(MERROW_EDITION_ENTERPRISE)
constexpr bool kEnterprise = true;
#else
constexpr bool kEnterprise = false;
#endif

std::map<std::string, std::string> g_settings;
bool get_setting(bool personal, std::string section, std::string key, std::string& value) {
    const auto found = g_settings.find((personal ? "p:" : "a:") + section + "/" + key);
    if (found != g_settings.end()) value = found->second;
    return true;
}
bool set_setting(bool, std::string, std::string, std::string) { return true; }
bool commit_setting(bool) { return true; }

std::string sha1_hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
    return base::util::bin_to_str(digest, static_cast<int>(length));
}

std::string sign_key_text(const std::string& key, const std::string& uk) {
    const std::string enciphered = base::util::rc4_crypt(key, uk);
    char* text = base::util::base64_encode_no_cr(reinterpret_cast<const unsigned char*>(enciphered.data()),
                                                 static_cast<int>(enciphered.size()));
    std::string out = text;
    delete[] text;
    return out;
}

// Log ids are fresh on every call: the golden form shows them as "L".
std::string mask_logids(const std::string& url) {
    return std::regex_replace(url, std::regex("logid=[A-Za-z0-9%]+"), "logid=L");
}

const char kConfig[] =
    R"({"channel":"chan nel","ua":"agent/2","app_version":"3.1.0","devuid":"dev/1","cuid":"cu1","client_type":21,)"
    R"("proxy_type":0,"proxy_port":0,"proxy_user":"","proxy_password":"hunter-pw","proxy_host":"","vip_flag":2,)"
    R"("vip_level":1,"is_appstore":"false"})";

std::string login_text(const std::string& cookies = R"(["TMUSS=tok-1","STOKEN=st-1"])",
                       const std::string& sign_key = "") {
    const std::string key = sign_key.empty() ? sign_key_text("sig-key-9", "1234") : sign_key;
    return R"({"uk":"1234","cookies":)" + cookies + R"(,"sign_key":")" + key +
           R"(","tmuss":"tok-1","cid":"77","user_id":99,"user_cache_dir":"/c","max_upload_file_size":5})";
}

class UrlTable : public ::testing::Test {
protected:
    void SetUp() override {
        g_settings = {{"a:url/cumbrel_http_root_path", "http%3A%2F%2Froot.test%2F"},
                      {"a:url/cumbrel_https_root_path", "https://root.test/"},
                      {"a:system_limit/network_rollback_https_error", "7|28"}};
        clock = std::make_shared<base::timer::ManualClock>(1000000, 1700000000000LL);
        base::timer::set_clock(clock);
        ASSERT_EQ(host.start(), 0);
        ASSERT_EQ(utility::get_app_setting_manager()->set_setting_function(&get_setting, &set_setting,
                                                                          &commit_setting),
                  0);
        table = boost::make_shared<CumbrelWebUrlManager>();
        ASSERT_EQ(table->initialize(), 0);
    }
    void TearDown() override {
        table.reset();
        host.stop();
        base::timer::set_clock(nullptr);
    }
    void sign_in() {
        ASSERT_EQ(table->set_common_param(kConfig), 0);
        ASSERT_EQ(table->init_internal_state(login_text()), 0);
    }

    RecordingHost host;
    std::shared_ptr<base::timer::ManualClock> clock;
    boost::shared_ptr<CumbrelWebUrlManager> table;
};

TEST_F(UrlTable, CommonQueryBeforeConfigurationAndAfterSignIn) {
    std::string query;
    ASSERT_EQ(table->get_common_param(query), 0);
    EXPECT_EQ(mask_logids(query), kEnterprise
                                      ? "clienttype=0&channel=&version=&devuid=&devarch=arm64&vip=0&cid=&logid=L"
                                        "&app_id=47120896"
                                      : "clienttype=0&channel=&version=&devuid=&devarch=arm64&vip=0&logid=L");
    sign_in();
    ASSERT_EQ(table->get_common_param(query), 0);
    const std::string now = "1700000000";
    const std::string rand = sha1_hex(sha1_hex("tok-1") + "1234" + "sig-key-9" + now + "dev/1");
    const std::string head = "clienttype=21&channel=chan%20nel&version=3.1.0&devuid=dev%2f1&cuid=cu1&devarch=arm64"
                             "&rand=" + rand + "&time=" + now + "&vip=2";
    EXPECT_EQ(mask_logids(query), kEnterprise ? head + "&cid=77&logid=L&app_id=47120896" : head + "&logid=L");
    // The log id is the base64 of "seconds,number", URL-encoded.
    std::smatch id;
    ASSERT_TRUE(std::regex_search(query, id, std::regex("logid=([^&]+)")));
    const std::string decoded = base::util::base64_decode_nopadding(base::util::url_decode(id[1].str()));
    EXPECT_EQ(decoded.substr(0, now.size() + 1), now + ",");
}

TEST_F(UrlTable, EveryGetterGivesItsEditionsPathOnTheSecureRoot) {
    sign_in();
    std::string query;
    ASSERT_EQ(table->get_common_param(query), 0);
    const std::string q = mask_logids(query);
    using Getter = int (CumbrelWebUrlManager::*)(int, int, int, std::string&);
    struct Row {
        const char* name;
        Getter getter;
        std::string expected;
    };
    const std::string r = "https://root.test/";
    std::vector<Row> rows = {
        {"flow", &CumbrelWebUrlManager::get_sync_query_flow_url,
         r + "workspace/flowinfoquery?product_type=workspace&" + q},
        {"file version", &CumbrelWebUrlManager::get_sync_file_version_url,
         r + "workspace/fileversion?product_type=workspace&" + q},
        {"meta info", &CumbrelWebUrlManager::get_sync_incre_download_url,
         r + "workspace/getmetainfo?app_id=" + (kEnterprise ? "47120896" : "318604") + "&" + q + "&logid=L"},
    };
#if defined(MERROW_EDITION_ENTERPRISE)
    const std::string addr = base::util::md5("dev/1");
    std::vector<Row> edition_rows = {
        {"head", &CumbrelWebUrlManager::get_sync_head_revision_url,
         r + "ent/workspace/revision/headrevision?product_type=workspace&" + q},
        {"diff", &CumbrelWebUrlManager::get_sync_diff_revision_url,
         r + "ent/workspace/revision/diffrevision?product_type=workspace&" + q},
        {"use", &CumbrelWebUrlManager::get_sync_query_use_url, r + "ent/workspace/sync/userquery?&" + q},
        {"fingerprint", &CumbrelWebUrlManager::get_sync_fingerprint_check_url,
         r + "ent/workspace/check/fingerprintcheck?&" + q},
        {"full", &CumbrelWebUrlManager::get_sync_full_check_url, r + "ent/workspace/check/fullcheck?&" + q},
        {"batch", &CumbrelWebUrlManager::get_sync_batch_download_url,
         r + "mid_enterprise_v2/api/download?product_type=workspace&" + q},
        {"sync list", &CumbrelWebUrlManager::get_ent_sync_list_url,
         r + "ent/workspace/sync/list?sync_status=1&device_addr=" + addr + "&" + q},
        {"already logs", &CumbrelWebUrlManager::get_add_already_log,
         r + "ent/workspace/sync/addalreadylogs?&cid=77&uk=1234&" + q},
    };
    std::string out;
    ASSERT_EQ(table->get_sync_operate_record_url(0, 0, 0, out, 3, 50), 0);
    EXPECT_EQ(mask_logids(out), r + "ent/workspace/sync/alreadylog?page=3&num=50&device_addr=" + addr + "&" + q);
    ASSERT_EQ(table->get_set_sync_dirs_url(0, 0, 0, out), 0);
    EXPECT_EQ(out.rfind(r + "ent/workspace/sync/set?device_name=", 0), 0u) << out;
    EXPECT_EQ(table->get_deviceid(), "dev%2f1");
    EXPECT_EQ(table->get_device_addr(), addr);
    EXPECT_EQ(table->get_client_type(), 21);
#else
    std::vector<Row> edition_rows = {
        {"head", &CumbrelWebUrlManager::get_sync_head_revision_url,
         r + "workspace/headrevision?product_type=workspace&" + q},
        {"diff", &CumbrelWebUrlManager::get_sync_diff_revision_url,
         r + "workspace/diffrevision?product_type=workspace&" + q},
        {"use", &CumbrelWebUrlManager::get_sync_query_use_url, r + "workspace/userquery?product_type=workspace&" + q},
        {"fingerprint", &CumbrelWebUrlManager::get_sync_fingerprint_check_url,
         r + "workspace/fingerprintcheck?product_type=workspace&" + q},
        {"full", &CumbrelWebUrlManager::get_sync_full_check_url,
         r + "workspace/fullcheck?product_type=workspace&" + q},
        {"batch", &CumbrelWebUrlManager::get_sync_batch_download_url,
         r + "api/download?product_type=workspace&" + q},
    };
    std::string out;
    ASSERT_EQ(table->get_sync_operate_record_url(0, 0, 0, out, 3, 50), 0);
    EXPECT_EQ(mask_logids(out),
              r + "workspace/behaviorlist?product=workspace&tmstoken=" + base::util::md5("tok-1") + "&" + q);
    EXPECT_EQ(q.find("cid="), std::string::npos);
    EXPECT_EQ(q.find("app_id="), std::string::npos);
#endif
    rows.insert(rows.end(), edition_rows.begin(), edition_rows.end());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string url = "untouched";
        ASSERT_EQ((table.get()->*row.getter)(0, 0, 0, url), 0);
        EXPECT_EQ(mask_logids(url), row.expected);
    }
    ASSERT_EQ(table->get_app_cfg_url(out), 0);
    EXPECT_EQ(mask_logids(out), r + "api/cfginvoke?" + q);
}

TEST_F(UrlTable, ConfigurationTextsAndTheirCodes) {
    EXPECT_EQ(table->set_common_param(""), 7);
    EXPECT_EQ(table->set_common_param("not json"), 8);
    ASSERT_EQ(table->set_common_param(R"({"channel":"c1","ua":"u1","cuid":""})"), 0);
    EXPECT_EQ(table->set_common_param(R"({"channel":"c2","ua":"u2","client_type":"abc","proxy_password":"pw-9"})"), 8);
    std::string agent;
    table->get_user_agent(agent);
    EXPECT_EQ(agent, "u2") << "members before the bad one are stored";
    std::string query;
    ASSERT_EQ(table->get_common_param(query), 0);
    EXPECT_EQ(query.rfind("clienttype=0&channel=c1&version=&devuid=&devarch=arm64&vip=0", 0), 0u)
        << "the query keeps the last good configuration, and an empty cuid is left out: " << query;
    ASSERT_EQ(table->set_common_param(R"({"ua":"only"})"), 0);
    ASSERT_EQ(table->get_common_param(query), 0);
    EXPECT_EQ(query.rfind("clienttype=0&channel=c2&", 0), 0u) << "rebuilt on every good text";
    host.drain_worker();
    EXPECT_EQ(host.count_lines("WebUrlManager::set_common_param param invalid ("), 2u);
    EXPECT_EQ(host.count_lines("pw-9"), 0u) << "the configuration text is never logged";
}

TEST_F(UrlTable, LoginTextsAndTheirCodes) {
    struct Case {
        const char* rule;
        std::string text;
        int code;
    };
    const Case cases[] = {
        {"an empty uk text fails as a number", R"({"uk":"","cookies":[],"sign_key":"","tmuss":"t"})", 8},
        {"no uk", R"({"cookies":[],"sign_key":"","tmuss":"t"})", 7},
        {"no cookies", R"({"uk":"1","sign_key":"","tmuss":"t"})", 7},
        {"no sign key", R"({"uk":"1","cookies":[],"tmuss":"t"})", 7},
        {"no tmuss", R"({"uk":"1","cookies":["TMUSS=b"],"sign_key":""})", 7},
        {"not json", "{", 8},
        {"an empty sign key still signs in", R"({"uk":"1","cookies":[],"sign_key":"","tmuss":"t"})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(table->init_internal_state(c.text), c.code);
        table->clear_internal_state();
    }
    std::string query;
    ASSERT_EQ(table->init_internal_state(cases[6].text), 0);
    ASSERT_EQ(table->get_common_param(query), 0);
    EXPECT_EQ(query.find("&rand="), std::string::npos) << "no signature without a sign key";

    ASSERT_EQ(table->init_internal_state(login_text()), 0);
    ASSERT_EQ(table->init_internal_state(login_text(R"(["TMUSS=tok-2"])")), 0);
    std::vector<std::string> cookies;
    table->get_cookies(cookies);
    EXPECT_EQ(cookies, std::vector<std::string>{"TMUSS=tok-2"}) << "a second login replaces the cookies";
    EXPECT_EQ(table->get_uid(), 99);
    EXPECT_EQ(table->get_max_upload_file_size(), 5);
    host.drain_worker();
    EXPECT_EQ(host.count_lines("tok-1"), 0u);
    EXPECT_EQ(host.count_lines("STOKEN"), 0u);

    table->clear_internal_state();
    std::string out = "untouched";
    EXPECT_EQ(table->get_sync_operate_record_url(0, 0, 0, out, 1, 1), 5);
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(table->get_tmstoken(out), 5);
    EXPECT_EQ(table->get_uk(), "");
}

TEST_F(UrlTable, FallBackCountsListedFailuresAndOpensTheWindowOnTheClock) {
    // Without a login (built-in roots) the table may fall back: a listed code, no status, third try.
    std::string url;
    ASSERT_EQ(table->get_sync_query_flow_url(1, 0, 28, url), 0);
    EXPECT_EQ(url.rfind("https://", 0), 0u) << "second attempt: no fall-back";
    ASSERT_EQ(table->get_sync_query_flow_url(2, 500, 28, url), 0);
    EXPECT_EQ(url.rfind("https://", 0), 0u) << "an HTTP status: no fall-back";
    ASSERT_EQ(table->get_sync_query_flow_url(2, 0, 6, url), 0);
    EXPECT_EQ(url.rfind("https://", 0), 0u) << "an unlisted code: no fall-back";
    for (int i = 1; i < 30; ++i) {
        ASSERT_EQ(table->get_sync_query_flow_url(2, 0, 28, url), 0);
        EXPECT_EQ(url.rfind("http://www.tolmeracumbrel.com/", 0), 0u);
        EXPECT_FALSE(table->is_rollback_active());
    }
    EXPECT_EQ(table->get_rollback_count(), 29);
    // A good HTTPS answer lowers the count to one, not to zero; others are ignored.
    table->weburlmanager_network_task_complete(200, 0, "HTTPS://root.test/x");
    table->weburlmanager_network_task_complete(200, 7, "https://root.test/x");
    table->weburlmanager_network_task_complete(404, 0, "https://root.test/x");
    EXPECT_EQ(table->get_rollback_count(), 29);
    table->weburlmanager_network_task_complete(200, 0, "https://root.test/x");
    EXPECT_EQ(table->get_rollback_count(), 1);
    for (int i = 1; i < 29; ++i) table->get_sync_query_flow_url(2, 0, 28, url);
    EXPECT_FALSE(table->is_rollback_active());
    table->get_sync_query_flow_url(2, 0, 7, url);
    EXPECT_TRUE(table->is_rollback_active()) << "the 30th opens the window";
    EXPECT_EQ(table->get_rollback_count(), 0);
    // 600 acts as 1200.
    g_settings["a:system_limit/network_rollback_https_time"] = "600";
    clock->advance(1199 * 1000);
    ASSERT_EQ(table->get_sync_query_flow_url(0, 0, 0, url), 0);
    EXPECT_EQ(url.rfind("http://", 0), 0u) << "inside the window every request goes plain";
    clock->advance(1000);
    ASSERT_EQ(table->get_sync_query_flow_url(0, 0, 0, url), 0);
    EXPECT_EQ(url.rfind("https://", 0), 0u) << "the window closed";
    EXPECT_FALSE(table->is_rollback_active());
    // Switch 0: plain root, nothing counted.
    g_settings["a:system_limit/network_switch_https"] = "0";
    ASSERT_EQ(table->get_sync_query_flow_url(2, 0, 28, url), 0);
    EXPECT_EQ(url.rfind("http://www.tolmeracumbrel.com/", 0), 0u);
    EXPECT_EQ(table->get_rollback_count(), 0);
    host.drain_worker();
    EXPECT_EQ(host.count_lines("回退HTTPS次数达到最大[30],开始全局回退"), 1u);
    EXPECT_EQ(host.count_lines("HTTPS全局回退时间[1200s]耗尽，退出全局回退"), 1u);
}

TEST_F(UrlTable, FallBackNeverMovesALoginToPlainHttp) {
    sign_in();
    std::string url;
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(table->get_sync_head_revision_url(2, 0, 28, url), 0);
        EXPECT_EQ(url.rfind("https://root.test/", 0), 0u) << "stays on HTTPS";
    }
    EXPECT_TRUE(table->is_rollback_active()) << "counting and window unchanged";
    ASSERT_EQ(table->get_sync_query_flow_url(0, 0, 0, url), 0);
    EXPECT_EQ(url.rfind("https://", 0), 0u);
    table->clear_internal_state();
    ASSERT_EQ(table->get_sync_query_flow_url(0, 0, 0, url), 0);
    EXPECT_EQ(url.rfind("http://", 0), 0u) << "signed out, the window applies";
}

}  // namespace
