// The engine's utility, platform and path functions.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "base/util/cookie_separator.h"
#include "base/platform/mount_notify.h"
#include "base/platform/system_power_backend.h"
#include "base/util/digest.h"
#include "merrowsdk/base/platform_api.h"
#include "merrowsdk/base/util.h"
#include "merrowsdk/edition/edition.h"
#include "merrowsdk/logiccenter/sync_logic_center.h"
#include "merrowsdk/setting/app_setting_manager.h"
#include "merrowsdk/setting/personal_setting_manager.h"
#include "merrowsdk/utility/utility.h"
#include "merrowsdk/weburl/web_url_manager.h"
#include "tests/merrowsdk_services/recording_host.h"
#include "tests/platform_desktop/recording_desktop_backend.h"
#include "tools/civolume/case_insensitive_volume.h"
#include "tools/testkit/sandbox.h"

using merrow_test::RecordingHost;
namespace util = base::util;
namespace eplat = base::platform;

TEST(EngineUtil, IgnoreListIsCaseSensitiveAndIconMeansIconCR) {
    struct Case {
        const char* path;
        bool ignored;
    };
    const Case cases[] = {
        {"/s/a.crdownload", true},    {"/s/~$report.docx", true},  {"/s/.~lock.x#", true},
        {"/s/desktop.ini", true},     {"/s/.DS_Store", true},      {"/s/Icon\r", true},
        {"/s/x.tmp", true},           {"/s/notes~", true},         {"/s/.cache", true},
        {"/s/.cache/deep/f", true},   {"/s/a.dwgxlck", true},      {"/s/__MACOSX", true},
        {"/s/Desktop.ini", false},    {"/s/X.TMP", false},         {"/s/.caches", false},
        {"/s/MyIcon", false},         {"/s/Photos.Ico", false},    {"/s/Icon", false},
        {"/s/keep.txt", false},       {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::is_upload_file_need_ignored(c.path), c.ignored) << "[" << c.path << "]";
    }
    EXPECT_TRUE(util::is_residual_cache("/s/.cache"));
    EXPECT_TRUE(util::is_residual_cache("/s/.cache/x"));
    EXPECT_FALSE(util::is_residual_cache("/s/.cachex"));
    EXPECT_EQ(util::regex_escape("a.b(c)|[d]{e}^$*+?\\"), "a\\.b\\(c\\)\\|\\[d\\]\\{e\\}\\^\\$\\*\\+\\?\\\\");
}

TEST(EngineUtil, PathTestsAndShorteningByteByByte) {
    EXPECT_TRUE(util::is_child_path("/A/b", "/a/B/c", '/'));
    EXPECT_FALSE(util::is_child_path("/a/b", "/a/b/", '/'));
    EXPECT_FALSE(util::is_child_path("/a/b", "/a/bc", '/'));
    EXPECT_TRUE(util::is_child_path("C:\\x", "c:\\X\\y", false));
    EXPECT_FALSE(util::is_child_path("", "/a", true));
    EXPECT_EQ(util::to_lower_utf8("ÄBC-Ünï"), "Äbc-Ünï") << "ASCII letters only";

    struct Case {
        const char* root;
        const char* path;
        const char* shortened;
    };
    const Case cases[] = {
        {"/Users/a/Sync", "/Users/a/Sync/x/Y.txt", "~/x/Y.txt"},
        {"/Users/a/Sync/", "/Users/a/Sync/x/Y.txt", "~/x/Y.txt"},
        {"/Users/a/sync", "/USERS/A/Sync/x", "~/x"},
        {"/Users/a/Sync", "/Users/a/Sync", "~"},
        {"/Users/a/Sync/", "/Users/a/Sync", "~"},
        {"/Users/a/Sync", "/Users/a/Sync/", "~"},
        {"/Users/a/Sync", "/Users/a/Other/file", ""},
        {"/Users/a/Sync", "/Users/a/Syncx/file", ""},
        {"/Users/a/Sync", "/Users", ""},
        {"", "/x", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::convert_full_path_to_shorten_path(c.root, c.path, true), c.shortened)
            << c.root << " | " << c.path;
    }
}

TEST(EngineUtil, NumbersTimesAndDigests) {
    std::int32_t small = 5;
    EXPECT_EQ(util::cast_string_value("-2147483648", small), 0);
    EXPECT_EQ(small, INT32_MIN);
    EXPECT_EQ(util::cast_string_value("2147483648", small), 1);
    EXPECT_EQ(small, INT32_MIN);
    std::int64_t big = 0;
    EXPECT_EQ(util::cast_string_value("12a", big), 1);
    EXPECT_EQ(util::get_timestamp("Wed, 21 Oct 2015 07:28:00 GMT"), 1445412480);
    EXPECT_EQ(util::get_timestamp(""), 0);
    const auto now = util::get_current_seconds_stamp();
    EXPECT_LE(std::llabs(util::get_timestamp("not a date") - now), 5);

    // The encoded digest form; the service's listings use the same table.
    const std::string digest = base::util::md5("hello");
    ASSERT_EQ(digest, "5d41402abc4b2a76b9719d911017c592");
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string encoded = util::encode_md5(digest);
    const Case cases[] = {
        {digest, "83696b45evd13e762a0f33460edb542a"},
        {"D41D8CD98F00B204E9800998ECF8427E", "d398ff4c6m8df285d6e0b4aa3d90cc58"},
        {encoded, encoded},
        {digest.substr(0, 31), digest.substr(0, 31)},
        {"5D41402ABC4B2A76B9719D911017C59Z", "5d41402abc4b2a76b9719d911017c59z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util::encode_md5(c.in), c.out) << c.in;
    }
    EXPECT_GE(encoded[9], 'g');
    EXPECT_LE(encoded[9], 'v');
}

namespace {

// A loopback listener that keeps the first bytes of one connection.
class ProxyRecorder {
public:
    ProxyRecorder() {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        _port = ntohs(addr.sin_port);
        ::listen(_fd, 4);
        _thread = std::thread([this] {
            const int client = ::accept(_fd, nullptr, nullptr);
            if (client < 0) return;
            char buffer[4096];
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n > 0) {
                // The socket orders this before the client's read; the thread sanitizer sees
                // only locks.
                std::lock_guard<std::mutex> lock(_mutex);
                _received.assign(buffer, static_cast<size_t>(n));
            }
            ::close(client);
        });
    }
    ~ProxyRecorder() {
        ::shutdown(_fd, SHUT_RDWR);
        ::close(_fd);
        _thread.join();
    }
    int port() const { return _port; }
    std::string received() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _received;
    }

private:
    int _fd = -1;
    int _port = 0;
    mutable std::mutex _mutex;
    std::string _received;
    std::thread _thread;
};

CURLcode fetch_through(CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_URL, "http://127.0.0.1:9/x");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    return curl_easy_perform(curl);
}

}  // namespace

TEST(EngineUtil, CurlProxyCarriesUserOnlyWithAHostAndNeverAPasswordAlone) {
    RecordingHost host;
    ASSERT_EQ(host.start(), 0);
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    EXPECT_EQ(util::set_curl_proxy(nullptr, CURLPROXY_HTTP, "h", 1, "", ""), 7);
    EXPECT_EQ(util::set_curl_proxy(curl.get(), CURLPROXY_HTTP, "", 0, "", ""), 0) << "empty host";
    EXPECT_EQ(util::set_curl_proxy(curl.get(), CURLPROXY_HTTP, "127.0.0.1", 0, "", ""), 7);
    EXPECT_EQ(util::set_curl_proxy(curl.get(), 3, "127.0.0.1", 8080, "", ""), 7);
    {
        ProxyRecorder proxy;
        ASSERT_EQ(util::set_curl_proxy(curl.get(), CURLPROXY_HTTP, "127.0.0.1", proxy.port(), "alice", ""), 0);
        fetch_through(curl.get());
        EXPECT_NE(proxy.received().find("Proxy-Authorization: Basic YWxpY2U6"), std::string::npos)
            << "user name alone";
    }
    {
        std::unique_ptr<CURL, void (*)(CURL*)> fresh(curl_easy_init(), curl_easy_cleanup);
        ProxyRecorder proxy;
        ASSERT_EQ(util::set_curl_proxy(fresh.get(), CURLPROXY_HTTP, "127.0.0.1", proxy.port(), "", "secret"), 0);
        fetch_through(fresh.get());
        EXPECT_EQ(proxy.received().find("Proxy-Authorization"), std::string::npos);
        EXPECT_NE(proxy.received().find("GET http://127.0.0.1:9/x"), std::string::npos);
    }
    host.drain_worker();
    EXPECT_EQ(host.count_lines("secret"), 0u);
    EXPECT_EQ(host.count_lines("alice"), 0u);
}

// Without a proxy host the personal edition uses no proxy at all, not even the environment's;
// the enterprise edition leaves the handle as it is.
TEST(EngineUtil, EmptyProxyHostKeepsTheEnvironmentProxyOnlyInTheEnterpriseEdition) {
    RecordingHost host;
    ASSERT_EQ(host.start(), 0);
    ProxyRecorder proxy;
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    ASSERT_EQ(util::set_curl_proxy(curl.get(), CURLPROXY_HTTP, "", 0, "", ""), 0);
    fetch_through(curl.get());
    ::unsetenv("http_proxy");
    const bool through_proxy = proxy.received().find("GET http://127.0.0.1:9/x") != std::string::npos;
    EXPECT_EQ(through_proxy, merrow::edition::kEnterprise);
}

TEST(EngineUtil, CookiesGetOneCopyPerRoleHost) {
    const std::string& sep = base::http::HTTPENGINE_COOKIE_SEPERATOR;
    std::string out;
    EXPECT_EQ(util::cookie_add_domain({"STOKEN=s1", "X=y;domain=.example.org", "TMUSS=t", "dvtpl=d", "other=1"},
                                      out),
              0);
    // No test-environment domain unless a setting names one.
    const std::string expected =
        "STOKEN=s1;domain=www.tolmeracumbrel.com" + sep + "STOKEN=s1;domain=files.tolmeracumbrel.com" + sep +
        "STOKEN=s1;domain=data.tolmeracumbrel.com" + sep + "STOKEN=s1;domain=feedback.tolmeracumbrel.com" + sep +
        "STOKEN=s1;domain=thumbs.tolmeracumbrel.com" + sep + "X=y;domain=.example.org" + sep +
        "TMUSS=t;domain=.tolmeracumbrel.com" + sep + "dvtpl=d;domain=.tolmeracumbrel.com" + sep + "other=1";
    EXPECT_EQ(out, expected);
    std::string kept = "keep";
    util::cookie_add_domain({}, kept);
    EXPECT_EQ(kept, "keep");
}

namespace {

std::map<std::string, std::string> g_settings;
bool get_setting(bool personal, std::string section, std::string key, std::string& value) {
    const auto found = g_settings.find((personal ? "p:" : "a:") + section + "/" + key);
    if (found != g_settings.end()) value = found->second;
    return true;
}
bool set_setting(bool personal, std::string section, std::string key, std::string value) {
    g_settings[(personal ? "p:" : "a:") + section + "/" + key] = value;
    return true;
}
bool commit_setting(bool) { return true; }

class FakeUrlTable : public merrow::WebUrlManager {
public:
    std::string get_uk() override { return uk; }
    std::string get_cid() override { return "cid-9"; }
    int get_vip_flag() override { return 2; }
    bool get_appstore_flag() override { return appstore; }
    std::int64_t get_max_upload_file_size() override { return 1LL << 32; }
    int get_user_agent(std::string& out) override {
        out = "agent/1";
        return 0;
    }
    int get_cookies(std::vector<std::string>& out) override {
        out = {"TMUSS=abc"};
        return 0;
    }
    std::string uk = "00123";
    bool appstore = false;
};

}  // namespace

TEST(EngineUtil, TestEnvironmentCookieDomainsComeOnlyFromTheirSettings) {
    RecordingHost host;
    ASSERT_EQ(host.start(), 0);
    ASSERT_EQ(utility::get_app_setting_manager()->set_setting_function(&get_setting, &set_setting, &commit_setting),
              0);
    g_settings["a:application/test_env_account_cookie_domains"] = ".tolmeralab.net";
    g_settings["a:application/test_env_storage_cookie_hosts"] = "files.tolmeralab.net||sandbox.tolmeralab.net";
    const std::string& sep = base::http::HTTPENGINE_COOKIE_SEPERATOR;
    std::string out;
    EXPECT_EQ(util::cookie_add_domain({"TMUSS=t", "STOKEN=s"}, out), 0);
    EXPECT_EQ(out, "TMUSS=t;domain=.tolmeracumbrel.com" + sep + "TMUSS=t;domain=.tolmeralab.net" + sep +
                       "STOKEN=s;domain=www.tolmeracumbrel.com" + sep + "STOKEN=s;domain=files.tolmeracumbrel.com" +
                       sep + "STOKEN=s;domain=data.tolmeracumbrel.com" + sep +
                       "STOKEN=s;domain=feedback.tolmeracumbrel.com" + sep +
                       "STOKEN=s;domain=thumbs.tolmeracumbrel.com" + sep + "STOKEN=s;domain=files.tolmeralab.net" +
                       sep + "STOKEN=s;domain=sandbox.tolmeralab.net");
    g_settings.clear();
}

TEST(EngineUtil, SettingReadersKeepTheCallersDefaultUnlessTheyAnswerZero) {
    std::int32_t number = 42;
    EXPECT_EQ(util::get_app_setting_value_by_key("system_limit", "n", number), 1) << "no engine: no manager";
    RecordingHost host;
    ASSERT_EQ(host.start(), 0);
    EXPECT_EQ(util::get_app_setting_value_by_key("system_limit", "n", number), 5) << "no host functions";
    ASSERT_EQ(utility::get_app_setting_manager()->set_setting_function(&get_setting, &set_setting, &commit_setting),
              0);
    ASSERT_EQ(utility::get_personal_setting_manager()->set_setting_function(&get_setting, &set_setting,
                                                                           &commit_setting),
              0);
    g_settings = {{"a:system_limit/letters", "12a"}, {"a:system_limit/n", "-7"}, {"a:url/root", "a%2Fb%20c"},
                  {"a:GeneralSetting/text", "a%2Fb"}, {"a:system_limit/flag", "3"}, {"p:GeneralSetting/workspace_used", "TRUE"}};
    struct Case {
        const char* key;
        int code;
        std::int32_t value;
    };
    for (const Case& c : {Case{"letters", 1, 42}, Case{"empty", 2, 42}, Case{"n", 0, -7}}) {
        number = 42;
        EXPECT_EQ(util::get_app_setting_value_by_key("system_limit", c.key, number), c.code) << c.key;
        EXPECT_EQ(number, c.value) << c.key;
    }
    bool flag = false;
    EXPECT_EQ(util::get_app_setting_value_by_key("system_limit", "flag", flag), 0);
    EXPECT_TRUE(flag);
    std::string text;
    EXPECT_EQ(util::get_app_setting_value_by_key("url", "root", text, false), 0);
    EXPECT_EQ(text, "a/b c") << "the url section is always decoded";
    EXPECT_EQ(util::get_app_setting_value_by_key("GeneralSetting", "text", text, false), 0);
    EXPECT_EQ(text, "a%2Fb");
    bool used = false;
    EXPECT_EQ(utility::is_workspace_used(used), 0);
    EXPECT_TRUE(used);
    EXPECT_EQ(util::set_personal_setting_value_by_key("SyncSetting", "k", -3), 0);
    EXPECT_EQ(g_settings["p:SyncSetting/k"], "-3");
    host.drain_worker();
    EXPECT_EQ(host.count_lines("get_app_setting_value_by_key [system_limit][letters] exception["), 1u);
}

TEST(EngineAccounts, ReadersAskTheUrlTableAndRefuseWithout) {
    std::int64_t uk = 77;
    EXPECT_EQ(utility::get_uk(uk), 5);
    RecordingHost host;
    ASSERT_EQ(host.start(), 0);
    EXPECT_EQ(utility::get_uk(uk), 1) << "the started engine's table holds no account yet";
    std::int64_t size = 0;
    EXPECT_EQ(utility::get_upload_file_max_size(nullptr), 8);
    auto table = boost::make_shared<FakeUrlTable>();
    merrow::SyncLogicCenter::holder().get()->adopt_web_url_manager(table);
    EXPECT_EQ(utility::get_upload_file_max_size(nullptr), 8);
    EXPECT_EQ(utility::get_upload_file_max_size(&size), 0);
    EXPECT_EQ(size, 1LL << 32);
    EXPECT_EQ(utility::get_uk(uk), 0);
    EXPECT_EQ(uk, 123);
    for (const char* bad : {"12a", "", "99999999999999999999"}) {
        table->uk = bad;
        uk = 77;
        EXPECT_EQ(utility::get_uk(uk), 1) << bad;
        EXPECT_EQ(uk, 77);
    }
    std::string cid;
    EXPECT_EQ(utility::get_cid(cid), 0);
    EXPECT_EQ(cid, "cid-9");
    EXPECT_EQ(utility::get_membership_type(), 2);
    std::string header;
    std::string cookies;
    utility::get_useragent_and_cookie(header, cookies);
    EXPECT_EQ(header, "User-Agent: agent/1");
    EXPECT_EQ(cookies, "TMUSS=abc;domain=.tolmeracumbrel.com");
    host.drain_worker();
    EXPECT_EQ(host.count_lines("TMUSS"), 0u) << "no line carries the cookie";
}

TEST(EnginePaths, WorkspaceTestsAndEnterprisePaths) {
    EXPECT_TRUE(utility::is_workspace_file("/_ZDX_.Workspace/x"));
    EXPECT_TRUE(utility::is_workspace_file("/_zdx_.workspace"));
    EXPECT_FALSE(utility::is_workspace_file("/_zdx_.workspacex"));
    EXPECT_FALSE(utility::is_workspace_file("/x/_zdx_.workspace/y"));
    EXPECT_FALSE(utility::is_workspace_file(""));
    struct Case {
        const char* server;
        const char* relative;
    };
    const Case cases[] = {
        {"/_zdx_.appdata/ent/personal/42/docs/a.txt", "自己可见/docs/a.txt"},
        {"/_zdx_.appdata/ent/personal/42", "自己可见"},
        {"/_zdx_.appdata/ent/sharedir/7/t", "群组可见/t"},
        {"/_zdx_.appdata/ent/persona", "全员可见/_zdx_.appdata/ent/persona"},
        {"/docs/a.txt", "全员可见/docs/a.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eplat::generate_entprise_relative_path(c.server), c.relative) << c.server;
    }
    EXPECT_EQ(eplat::generate_entprise_local_path("/U/Ent", "/d/a"), "/U/Ent/全员可见/d/a");
    EXPECT_EQ(eplat::generate_entprise_local_path("/U/Ent/", "/d/a"), "/U/Ent/全员可见/d/a");
    EXPECT_EQ(eplat::change_to_small_end(0x0102030405060708ULL), 0x0807060504030201ULL);
    std::vector<std::string> files;
    eplat::get_check_version_files(files);
    EXPECT_EQ(files, std::vector<std::string>{"../Resources/app.asar"});
}

TEST(EnginePaths, NonCollisionNamesAndFolders) {
    testkit::Sandbox box("paths");
    const std::string a = box.path();
    box.write("b.txt", "1");
    box.write("b(1).txt", "1");
    struct Case {
        std::string path;
        int counter_in;
        std::string free;
        int counter_out;
    };
    box.write("folder", "");
    const Case cases[] = {
        {a + "/b.txt", 0, a + "/b(2).txt", 3},
        {a + "/free.txt", 0, a + "/free.txt", 1},
        {a + "/b.txt", 5, a + "/b(5).txt", 6},
        {a + "/folder", 0, a + "/folder(1)", 2},
        {a + "/.profile", 1, a + "/(1).profile", 2},
    };
    for (const auto& c : cases) {
        int counter = c.counter_in;
        std::string free_path;
        EXPECT_EQ(utility::get_non_collision_path(c.path, counter, free_path), 0) << c.path;
        EXPECT_EQ(free_path, c.free);
        EXPECT_EQ(counter, c.counter_out) << c.path;
    }
    int counter = 0;
    std::string untouched = "x";
    EXPECT_EQ(utility::get_non_collision_path("", counter, untouched), 7);

    EXPECT_EQ(utility::create_dir(a + "/n1/n2/n3"), 0);
    EXPECT_TRUE(eplat::is_directory(a + "/n1/n2/n3"));
    std::int64_t mtime = 0;
    std::int64_t size = 9;
    EXPECT_EQ(utility::get_file_info(a + "/n1", mtime, size), 0);
    EXPECT_EQ(size, 0);
    EXPECT_GT(mtime, 0);
    EXPECT_EQ(utility::get_file_info(a + "/missing", mtime, size), 1);
    EXPECT_EQ(eplat::get_file_size(a + "/missing"), -1);
    EXPECT_FALSE(eplat::create_directories(a + "/n1"));
    EXPECT_FALSE(eplat::remove_file(a + "/missing"));
    EXPECT_FALSE(eplat::operate_file_with_sys(eplat::SYS_FILE_COPY, a + "/b.txt", a + "/b(1).txt", 0));
    EXPECT_TRUE(eplat::operate_file_with_sys(eplat::SYS_FILE_COPY, a + "/b.txt", a + "/c.txt", 0));
    EXPECT_TRUE(eplat::operate_file_with_sys(static_cast<eplat::ESysFileOperate>(9), "", "", 0));
}

TEST(EnginePlatform, SyncRootAccessCodes) {
    int error = 0;
    EXPECT_FALSE(eplat::is_can_sync_root_dir_access("", error));
    EXPECT_EQ(error, 1000034);
    testkit::Sandbox box("access");
    EXPECT_TRUE(eplat::is_can_sync_root_dir_access(box.path(), error));
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(eplat::is_can_sync_root_dir_access(box.file("missing"), error));
    EXPECT_EQ(error, 1000034);
    // A refused permission is EACCES here: a child without root's rights asks.
    const std::string locked = box.file("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0700), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
        int code = 0;
        const bool ok = eplat::is_can_sync_root_dir_access(locked, code);
        ::_exit(!ok && code == 1006003 ? 0 : 91);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

struct Walked {
    bool is_dir;
    std::string path;
    std::int64_t size;
};

}  // namespace

TEST(EnginePlatform, WalkDirOnTheVolumeIsBreadthFirstAndSkipsLinks) {
    const std::string why = civolume::CaseInsensitiveVolume::unavailable_reason();
    ASSERT_TRUE(why.empty()) << why;
    testkit::Sandbox box("walk");
    civolume::CaseInsensitiveVolume volume(box.file("backing"), box.file("mnt"));
    ASSERT_TRUE(volume.mounted()) << volume.reason();
    const std::string root = volume.path() + "/Root";
    ASSERT_EQ(utility::create_dir(root + "/A/deep"), 0);
    ASSERT_EQ(utility::create_dir(root + "/B"), 0);
    std::ofstream(root + "/top.txt") << "12345";
    std::ofstream(root + "/A/a.txt") << "1";
    std::ofstream(root + "/A/deep/d.txt") << "1";
    std::ofstream(root + "/B/b.txt") << "1";
    ASSERT_EQ(::symlink((root + "/A").c_str(), (root + "/link").c_str()), 0);

    std::vector<Walked> seen;
    int error = 0;
    std::string error_path;
    auto record = [&](bool is_dir, const std::string& path, std::int64_t size, std::int64_t, bool& descend) {
        seen.push_back({is_dir, path.substr(root.size()), size});
        if (path == root + "/B") descend = false;
        return true;
    };
    ASSERT_EQ(eplat::walk_dir(true, root, record, error, error_path), 1);
    std::vector<std::string> level_one;
    std::vector<std::string> names;
    for (const auto& w : seen) names.push_back(w.path);
    const auto position = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    ASSERT_EQ(names.size(), 6u) << "link and the inside of B left out";
    for (const char* first : {"/A", "/B", "/top.txt"}) {
        EXPECT_LT(position(first), position("/A/a.txt")) << first;
    }
    EXPECT_LT(position("/A/deep"), position("/A/deep/d.txt"));
    EXPECT_EQ(position("/link"), static_cast<long>(names.size()));
    EXPECT_EQ(position("/B/b.txt"), static_cast<long>(names.size()));
    EXPECT_EQ(seen[position("/top.txt")].size, 5);

    // "a.TXT" names the same file on this volume.
    std::int64_t mtime = 0;
    std::int64_t size = 0;
    EXPECT_EQ(utility::get_file_info(root + "/a/A.TXT", mtime, size), 0);

    seen.clear();
    int calls = 0;
    EXPECT_EQ(eplat::walk_dir(true, root, [&](bool, const std::string&, std::int64_t, std::int64_t, bool&) {
        return ++calls < 1;
    }, error, error_path), 1) << "a cancelled walk counts as walked";
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(eplat::walk_dir(true, root + "/nothing", record, error, error_path), 0);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(error_path, root + "/nothing");
}

namespace {

// A sysfs of one disk holding the device numbers of `path`, on USB or on SATA.
void fake_disk(const std::string& sysfs, const std::string& path, bool usb) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    const std::string device = std::string("devices/pci0000:00/") + (usb ? "usb1/1-1/block/sdz" : "ata1/block/sdz");
    boost::filesystem::remove_all(sysfs);
    boost::filesystem::create_directories(sysfs + "/" + device);
    std::ofstream(sysfs + "/" + device + "/removable") << (usb ? 1 : 0) << "\n";
    for (const std::string& at : {std::string("block/sdz"), std::string("class/block/sdz"),
                                 "dev/block/" + std::to_string(major(info.st_dev)) + ":" +
                                     std::to_string(minor(info.st_dev))}) {
        boost::filesystem::create_directories(boost::filesystem::path(sysfs + "/" + at).parent_path());
        boost::filesystem::create_symlink(sysfs + "/" + device, sysfs + "/" + at);
    }
}

}  // namespace

TEST(EnginePlatform, RemovableOnlyOnAnOuterVolumeOutsideTheHome) {
    testkit::Sandbox box("removable");
    const std::string home = box.file("home");
    boost::filesystem::create_directories(home + "/Desktop");
    boost::filesystem::create_directories(box.file("stick/photos"));
    const char* old_home = std::getenv("HOME");
    const std::string saved_home = old_home == nullptr ? "" : old_home;
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(eplat::get_user_home_path(), home);
    const std::string sysfs = box.file("sys");
    fake_disk(sysfs, box.path(), /*usb=*/true);
    base::platform::set_mount_sources(nullptr, sysfs);
    EXPECT_TRUE(eplat::is_removable_path(box.file("stick/photos")));
    EXPECT_FALSE(eplat::is_removable_path(home + "/Desktop")) << "inside the home folder";
    fake_disk(sysfs, box.path(), /*usb=*/false);
    EXPECT_FALSE(eplat::is_removable_path(box.file("stick/photos"))) << "an inner disk";
    EXPECT_FALSE(eplat::is_removable_path(box.file("missing")));
    base::platform::set_mount_sources(nullptr, "");
    setenv("HOME", saved_home.c_str(), 1);
}

TEST(EnginePlatform, SleepAssertionIsHeldOnceAndRecorded) {
    class Recorder : public base::platform::SystemPowerBackend {
    public:
        int create_no_idle_sleep_assertion(const std::string& name, std::uint32_t& id) override {
            names.push_back(name);
            id = 41;
            return 0;
        }
        int release_assertion(std::uint32_t id) override {
            released.push_back(id);
            return 0;
        }
        int request_shutdown() override { return 0; }
        std::vector<std::string> names;
        std::vector<std::uint32_t> released;
    };
    auto recorder = boost::make_shared<Recorder>();
    base::platform::set_system_power_backend(recorder);
    EXPECT_TRUE(eplat::get_enable_sleep());
    EXPECT_TRUE(eplat::set_enable_sleep(false));
    EXPECT_TRUE(eplat::set_enable_sleep(false));
    EXPECT_FALSE(eplat::get_enable_sleep());
    EXPECT_TRUE(eplat::set_enable_sleep(true));
    EXPECT_TRUE(eplat::set_enable_sleep(true));
    EXPECT_TRUE(eplat::get_enable_sleep());
    EXPECT_EQ(recorder->names, std::vector<std::string>{"TolmeraCumbrel Transfering File"});
    EXPECT_EQ(recorder->released, std::vector<std::uint32_t>{41});
    base::platform::set_system_power_backend(nullptr);
}

TEST(EnginePlatform, DefaultAppOpensOneArgumentAndRefusesOptionsAndControlBytes) {
    auto recorder = std::make_shared<desktop_test::RecordingDesktopBackend>();
    base::platform::set_desktop_backend(recorder);
    const std::string url = "file:///tmp/a b/it's \"here\"; rm -rf ~";
    EXPECT_EQ(eplat::open_file_with_default_app(url), 0);
    EXPECT_EQ(eplat::open_file_with_default_app("--help"), 0);
    EXPECT_EQ(eplat::open_file_with_default_app("http://x/\n"), 0);
    EXPECT_EQ(eplat::open_file_with_default_app(""), 0);
    base::platform::set_desktop_backend(nullptr);
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0], (std::vector<std::string>{"open_with", url, "xdg-open", url}));
}

TEST(EnginePlatform, WalkGoesOnPastFilesRemovedWhileItRuns) {
    testkit::Sandbox box("vanish");
    for (int i = 0; i < 200; ++i) {
        box.write("f/file" + std::to_string(i), "x");
    }
    int reported = 0;
    bool removed = false;
    int error = 0;
    std::string error_path;
    const int result = eplat::walk_dir(true, box.file("f"), [&](bool, const std::string& path, std::int64_t,
                                                                  std::int64_t, bool&) {
        ++reported;
        if (!removed) {
            removed = true;
            for (int i = 0; i < 200; ++i) {
                const std::string other = box.file("f/file" + std::to_string(i));
                if (other != path) ::unlink(other.c_str());
            }
        }
        return true;
    }, error, error_path);
    EXPECT_EQ(result, 1) << "a vanished file is no error: " << error_path;
    EXPECT_EQ(error_path, "");
    EXPECT_GE(reported, 1);
    EXPECT_LT(reported, 200);
}
