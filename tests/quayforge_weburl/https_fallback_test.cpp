#include <string>

#include "tests/quayforge_weburl/weburl_fixture.h"

namespace weburl_test {
namespace {

class HttpsFallbackTest : public WebUrlFixture {
protected:
    void SetUp() override {
        WebUrlFixture::SetUp();
        store().put("system_limit", "network_rollback_https_error", "35||60");
        make_table();
    }
};

TEST_F(HttpsFallbackTest, OnlyThirdAttemptsWithoutAnswerAndListedCodesCount) {
    struct Case {
        const char* name;
        int retries, status, code;
        bool https;
        int count;
    };
    const Case cases[] = {
        {"third attempt, no answer, listed code", 2, 0, 35, false, 1},
        {"second attempt", 1, 0, 35, true, 1},
        {"an HTTP answer came", 2, 403, 35, true, 1},
        {"code not listed", 2, 0, 7, true, 1},
        {"other listed code", 5, 0, 60, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table->is_using_https(c.retries, c.status, c.code), c.https);
        EXPECT_EQ(table->get_https_failure_count(), c.count);
    }
    store().put("system_limit", "network_rollback_https", "2");
    EXPECT_TRUE(table->is_using_https(2, 0, 35));
    store().put("system_limit", "network_switch_https", "0");
    EXPECT_FALSE(table->is_using_https(0, 200, 0));
    EXPECT_EQ(table->get_https_failure_count(), 2);
}

TEST_F(HttpsFallbackTest, BuiltInSettingsNeverLeaveHttps) {
    store().erase("system_limit", "network_rollback_https_error");
    for (int code : {0, 6, 7, 28, 35, 60}) EXPECT_TRUE(table->is_using_https(2, 0, code)) << code;
    EXPECT_EQ(table->get_https_failure_count(), 0);
}

TEST_F(HttpsFallbackTest, GlobalWindowStartsAtTheCountAndLastsItsTime) {
    struct Case {
        const char* name;
        const char* time;  // null: absent
        int64_t window_s;
    };
    const Case cases[] = {{"short time counts as 1200 s", "60", 1200},
                          {"exactly 1200 s", "1200", 1200},
                          {"absent time is twelve hours", nullptr, 43200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_table();
        store().put("system_limit", "network_rollback_https_count", "3");
        if (c.time) store().put("system_limit", "network_rollback_https_time", c.time);
        else store().erase("system_limit", "network_rollback_https_time");
        EXPECT_FALSE(table->is_using_https(2, 0, 35));
        EXPECT_FALSE(table->is_using_https(2, 0, 35));
        EXPECT_TRUE(table->is_using_https(0, 200, 0));
        EXPECT_FALSE(table->is_using_https(2, 0, 35));  // third counted failure starts the window
        EXPECT_EQ(table->get_https_failure_count(), 0);
        EXPECT_FALSE(table->is_using_https(0, 200, 0));
        now_ms += c.window_s * 1000 - 1;
        EXPECT_FALSE(table->is_using_https(0, 200, 0));
        now_ms += 1;
        EXPECT_TRUE(table->is_using_https(0, 200, 0));
        EXPECT_EQ(table->get_https_failure_count(), 0);
    }
}

TEST_F(HttpsFallbackTest, SuccessfulHttpsAnswersLowerTheCount) {
    store().put("system_limit", "network_rollback_https_count", "100");
    for (int i = 0; i < 29; ++i) table->is_using_https(2, 0, 35);
    ASSERT_EQ(table->get_https_failure_count(), 29);
    struct Case {
        const char* name;
        int status, code;
        const char* url;
        BrowserCode answer;
        int count;
    };
    const Case cases[] = {
        {"plain http answer changes nothing", 200, 0, "http://127.0.0.1/x", 0, 29},
        {"error status changes nothing", 500, 0, "https://127.0.0.1/x", 0, 29},
        {"network error changes nothing", 200, 28, "https://127.0.0.1/x", 0, 29},
        {"empty url", 200, 0, "", 1, 29},
        {"success brings any count down to one", 200, 0, "https://127.0.0.1/x", 0, 1},
        {"next success brings it to zero", 200, 0, "https://127.0.0.1/x", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table->weburlmanager_network_task_complete(c.status, c.code, c.url), c.answer);
        EXPECT_EQ(table->get_https_failure_count(), c.count);
    }
}

TEST_F(HttpsFallbackTest, RollbackUrlDowngradesOnlyAnonymousHttpsRequests) {
    std::string out = "untouched";
    EXPECT_EQ(table->get_https_rollback_url(2, 0, 35, "https", out), 7);
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(table->get_https_rollback_url(2, 0, 35, "https://127.0.0.1/a?https://x", out), 0);
    EXPECT_EQ(out, "http://127.0.0.1/a?https://x");
    EXPECT_EQ(table->get_https_rollback_url(2, 0, 35, "http://127.0.0.1/a", out), 0);
    EXPECT_EQ(out, "http://127.0.0.1/a");
    EXPECT_EQ(table->get_https_failure_count(), 2);
    EXPECT_EQ(table->get_https_rollback_url(0, 200, 0, "https://127.0.0.1/a", out), 0);
    EXPECT_EQ(out, "https://127.0.0.1/a");

    out = "untouched";
    EXPECT_EQ(table->get_https_rollback_url(2, 0, 35, "https://127.0.0.1/a?clienttype=1&rand=ab&time=1", out), 5);
    EXPECT_EQ(out, "untouched");
}

TEST_F(HttpsFallbackTest, SignedInRequestsFailRatherThanGoOverPlainHttp) {
    ASSERT_EQ(table->init_internal_state(login_json("31", "key")), 0);
    std::string out = "untouched";
    EXPECT_EQ(table->get_https_rollback_url(2, 0, 35, "https://127.0.0.1/a", out), 5);
    EXPECT_EQ(table->get_file_list_url("0", "/", 1, 1, out, 2, 0, 35), 5);
    EXPECT_EQ(out, "untouched");
    ASSERT_EQ(table->get_file_list_url("0", "/", 1, 1, out, 0, 200, 0), 0);
    EXPECT_EQ(out.rfind(kWebHttps, 0), 0u);
    // A deliberate switch to http is the user's setting, not a fallback.
    store().put("system_limit", "network_switch_https", "0");
    ASSERT_EQ(table->get_file_list_url("0", "/", 1, 1, out, 0, 200, 0), 0);
    EXPECT_EQ(out.rfind(kWebHttp, 0), 0u);
}

}  // namespace
}  // namespace weburl_test
