#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/make_shared.hpp>
#include <sqlite3.h>

#include "base/kernel_services.h"
#include "base/platform/platform_paths.h"
#include "base/util/cookie_domain.h"
#include "base/util/cookie_separator.h"
#include "tests/base_util/fake_setting_stores.h"

namespace {

using base::http::HTTPENGINE_COOKIE_SEPERATOR;

std::vector<std::string> pieces_of(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t found; (found = text.find(HTTPENGINE_COOKIE_SEPERATOR, start)) != std::string::npos;
         start = found + HTTPENGINE_COOKIE_SEPERATOR.size()) {
        pieces.push_back(text.substr(start, found - start));
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

TEST(CookieDomain, SeparatorIsTheFortyTwoCharacterText) {
    EXPECT_EQ(42u, HTTPENGINE_COOKIE_SEPERATOR.size());
}

TEST(CookieDomain, LoginCookiesAreExpandedPerHostAndMarkedSecure) {
    struct Case {
        const char* name;
        std::vector<std::string> cookies;
        std::string initial;
        std::vector<std::string> expected;
    } cases[] = {
        {"login cookie once per account host, others plain",
         {"TMUSS=abc", "SBOXTKN=1"},
         "",
         {"TMUSS=abc;domain=.tolmeracumbrel.com;secure", "TMUSS=abc;domain=.tolmeralab.net;secure", "SBOXTKN=1"}},
        {"a cookie naming its domain passes unchanged", {"TMUSS=abc;domain=x.org"}, "", {"TMUSS=abc;domain=x.org"}},
        {"empty cookie adds only a separator", {""}, "SBOXTKN=1", {"SBOXTKN=1", ""}},
        {"lower-case name gets no domain", {"tmuss=abc"}, "", {"tmuss=abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = c.initial;
        EXPECT_EQ(0, base::util::cookie_add_domain(c.cookies, out));
        EXPECT_EQ(c.expected, pieces_of(out));
    }
}

// One secure piece per storage role host, in order: web, storage, feedback, storage data, then
// the internal sandbox and storage hosts.
TEST(CookieDomain, StorageCookiesGetOneSecurePiecePerStorageHost) {
    const char* const hosts[] = {"www.tolmeracumbrel.com", "files.tolmeracumbrel.com", "feedback.tolmeracumbrel.com",
                                 "data.tolmeracumbrel.com", "sandbox.tolmeralab.net", "files.tolmeralab.net"};
    for (const char* cookie : {"STOKEN=s1", "sandbox_scene_uid=7"}) {
        SCOPED_TRACE(cookie);
        std::string out;
        base::util::cookie_add_domain({cookie}, out);
        std::vector<std::string> expected;
        for (const char* host : hosts) expected.push_back(std::string(cookie) + ";domain=" + host + ";secure");
        EXPECT_EQ(expected, pieces_of(out));
    }
}

TEST(CookieDomain, HostCookieListIsParsedOrRefused) {
    struct Case {
        const char* name;
        std::string json;
        int code;
        std::string expected;
    } cases[] = {
        {"empty text leaves the output", "", 0, "untouched"},
        {"no cookies member", R"({"other":[]})", 7, "untouched"},
        {"not JSON", "{cookies:", 7, "untouched"},
        {"list replaces the output", R"({"cookies":["SBOXTKN=1","VEVUVUD=2"]})", 0,
         "SBOXTKN=1" + HTTPENGINE_COOKIE_SEPERATOR + "VEVUVUD=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "untouched";
        EXPECT_EQ(c.code, base::util::get_http_header_cookies(c.json, out));
        EXPECT_EQ(c.expected, out);
    }
}

TEST(CookieDomain, DomainTestLooksAtTheHostSuffixOnly) {
    struct Case {
        const char* url;
        bool expected;
    } cases[] = {
        {"https://www.TOLMERACUMBREL.COM/x", true},
        {"http://files.tolmeracumbrel.com:8080/x?y=1", true},
        {"https://tolmeracumbrel.com/x", false},
        {"https://a.com/", false},
        {"https://eviltolmeracumbrel.com/", false},
        {"https://tolmeracumbrel.com.evil.org/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(c.expected, base::util::is_tolmera_domain_url(c.url));
    }
}

TEST(CookieDomain, SettingsOrTheirDefaults) {
    base_util_test::FakeStoresScope scope;
    // The collector's project keys are 32 lower-case hex digits, built in from the build settings.
    const std::regex key("[0-9a-f]{32}");
    const std::string crash = base::util::get_report_crash_url();
    const std::string crash_prefix = "https://crash.tolmeralab.net/api/2/minidump/?sentry_key=";
    ASSERT_EQ(0u, crash.rfind(crash_prefix, 0)) << crash;
    EXPECT_TRUE(std::regex_match(crash.substr(crash_prefix.size()), key)) << crash;
    const std::string plugin = base::util::get_report_plugin_crash_url();
    const std::string plugin_prefix = "https://crash.tolmeralab.net/api/4/minidump/?sentry_key=";
    ASSERT_EQ(0u, plugin.rfind(plugin_prefix, 0)) << plugin;
    EXPECT_TRUE(std::regex_match(plugin.substr(plugin_prefix.size()), key)) << plugin;
    EXPECT_NE(crash.substr(crash_prefix.size()), plugin.substr(plugin_prefix.size()));
    EXPECT_EQ("https://" + crash.substr(crash_prefix.size()) + "@crash.tolmeralab.net/2",
              base::util::get_report_dsn_url());
    EXPECT_EQ("", base::util::get_mas_sign_key());

    scope.stores.app->values[{"url", "crash_report_url"}] = "https%3A%2F%2Fcrash.local%2Fup%3Fk%3D1";
    scope.stores.app->values[{"application", "mas_signkey"}] = "abc%20def";
    EXPECT_EQ("https://crash.local/up?k=1", base::util::get_report_crash_url());
    EXPECT_EQ("abc%20def", base::util::get_mas_sign_key());
}

TEST(CookieDomain, SmallTextHelpers) {
    const unsigned char bytes[] = {0x0A, 0xFF};
    EXPECT_EQ("0aff", base::util::to_lower_hex_string(bytes, 2));
    EXPECT_EQ(-3, base::util::get_min(5, -3));
    EXPECT_EQ(5, base::util::get_min(5, 5));

    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        V expected;
    } cases[] = {{"a,,b", {"a", "", "b"}}, {"a,", {"a"}}, {",a", {"", "a"}}, {"", {}}, {",", {""}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, base::util::split_string_with_empty(c.text, ','));
    }
}

class FixedSafeBox : public base::kernel::SafeBoxService {
public:
    std::string get_safebox_root() override { return "/vault"; }
};

TEST(CookieDomain, SafeBoxRootComparedWithoutCase) {
    EXPECT_TRUE(base::util::is_belongs_to_safebox("/_ZDX_.SAFEBOX/x"));
    EXPECT_FALSE(base::util::is_belongs_to_safebox(""));
    EXPECT_FALSE(base::util::is_belongs_to_safebox("/other"));
    base::kernel::set_safebox_manager(boost::make_shared<FixedSafeBox>());
    EXPECT_TRUE(base::util::is_belongs_to_safebox("/VAULTx"));
    EXPECT_FALSE(base::util::is_belongs_to_safebox("/_zdx_.safebox/x"));
    base::kernel::set_safebox_manager(nullptr);
}

TEST(CookieDomain, PreviousClientFilesNeedItsFolder) {
    EXPECT_EQ(7, base::util::delete_lirrabowser_database(""));
    EXPECT_EQ(1, base::util::delete_lirrabowser_database("a.db"));
    EXPECT_EQ(7, base::util::operate_lirrabowser_database("", "b", base::util::kLocalFileCopy));
    EXPECT_EQ(1, base::util::operate_lirrabowser_database("a", "b", base::util::kLocalFileMove));
}

TEST(CookieDomain, CrashFolderFollowsHome) {
    const char* home = std::getenv("HOME");
    const std::string saved = home ? home : "";
    setenv("HOME", "/home/tester", 1);
    EXPECT_EQ("/home/tester/Library/Application Support/tolmeracumbrel/Crashpad",
              base::util::get_report_crash_local_dir());
    unsetenv("HOME");
    EXPECT_EQ("", base::util::get_report_crash_local_dir());
    if (home) setenv("HOME", saved.c_str(), 1);
}

TEST(CookieDomain, LogicalOrderComparesNumbersByValue) {
    struct Case {
        const char* left;
        const char* right;
        int expected;
    } cases[] = {{"192.168.1.5", "192.168.1.10", -1}, {"10.0.0.2", "9.0.0.2", 1}, {"a", "a", 0}, {"a", "ab", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        EXPECT_EQ(c.expected, base::platform::custorm_str_compare_logical(c.left, c.right));
    }
}

TEST(CookieDomain, GuessedAddressIsDottedIpv4) {
    boost::system::error_code ec;
    boost::asio::ip::make_address_v4(base::util::guess_local_ip(), ec);
    EXPECT_FALSE(ec);
}

TEST(SqlitePatterns, TextEscapeReplacesInOrder) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"50%_off's", "50/%/_off''s"}, {"a/b", "a//b"}, {"[x](y)&", "/[x/]/(y/)/&"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string text = c.in;
        base::util::sqlite_escape(text);
        EXPECT_EQ(c.out, text);
    }
}

// The pattern goes to SQLite as a bound parameter, so quotes and brackets stay as they are
// and only the wildcard characters are escaped.
TEST(SqlitePatterns, BoundPatternMatchesKeywordsLiterally) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db,
                                      "CREATE TABLE f(name TEXT);"
                                      "INSERT INTO f VALUES('50%_off''s.txt'),('50xyoff''s.txt'),('a/b[1].doc'),"
                                      "('ab[1].doc'),('plain'),('x_y'),('xzy');",
                                      nullptr, nullptr, nullptr));
    const std::string sql = std::string("SELECT name FROM f WHERE name LIKE ?") + base::util::kSqliteLikeEscapeClause +
                            " ORDER BY name";
    struct Case {
        const char* keyword;
        std::vector<std::string> expected;
    } cases[] = {
        {"%_off'", {"50%_off's.txt"}},
        {"/b[", {"a/b[1].doc"}},
        {"_", {"50%_off's.txt", "x_y"}},
        {"'); DROP TABLE f; --", {}},
        {"plain", {"plain"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr));
        const std::string pattern = base::util::sqlite_like_contains(c.keyword);
        sqlite3_bind_text(statement, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
        std::vector<std::string> names;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
        EXPECT_EQ(c.expected, names);
    }
    sqlite3_close(db);
}

}  // namespace
