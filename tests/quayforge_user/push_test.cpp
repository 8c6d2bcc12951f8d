#include <string>
#include <vector>

#include "base/notify_center.h"
#include "quayforge/user/user_center.h"
#include "tests/quayforge_user/user_fixture.h"
#include "tools/testkit/wait_until.h"

namespace user_test {
namespace {

class Push : public UserFixture {};

struct PushCase {
    const char* rule;
    std::string text;
    int event;                // host event raised, 0 none
    const char* event_text;   // its JSON text
    bool membership_query;
};

// Each push text by itself: the account parser, the purchase parser, the AI-collect parser.
TEST_F(Push, TextsGiveTheirEventsAndQueries) {
    start_center();
    ASSERT_TRUE(wait_idle());
    const std::vector<PushCase> cases = {
        {"account notices ignore letter case", R"({"action":"SlienceLogout","flag":"NOTICE"})", 18,
         R"({"type":"sliencelogout"})", false},
        {"an account notice needs the notice flag", R"({"action":"sliencelogout","flag":"warn"})", 0, "", false},
        {"a message without flag is ignored", R"({"action":"clientupdate"})", 0, "", false},
        {"a quit notice with a purchase body is only a quit notice",
         R"({"action":"clientquit","flag":"notice","uk":1001,"custom_content":{"prod_type":"vip"}})", 18,
         R"({"type":"clientquit"})", false},
        {"AI-collect ids go to the host as they came",
         R"({"action":"corvellanumis","flag":"notice","aiback":[1,2],"corvellanumis":[3]})", 39,
         R"({"task_ids":["1","2"]})", false},
        {"the AI-collect action is compared exactly", R"({"action":"CorvellaNumis","flag":"notice","aiback":[1]})", 0,
         "", false},
        {"an empty AI-collect value is ignored", R"({"action":"corvellanumis","flag":"notice","aiback":[]})", 0, "",
         false},
        {"a purchase of a vip product queries the membership",
         R"({"action":"BuyMemberPri","flag":"notice","uk":"1001","custom_content":{"prod_type":"xsvip_1"}})", 0, "",
         true},
        {"privilege cards come before the unzip rule",
         R"({"action":"buymemberpri","flag":"notice","uk":1001,"custom_content":{"prod_type":"unzip_privilegecard"}})",
         0, "", true},
        {"an unzip coupon refreshes its ticket",
         R"({"action":"buymemberpri","flag":"notice","uk":1001,"custom_content":{"prod_type":"unzip_pack"}})", 73,
         "{}", false},
        {"a transfer-storage coupon refreshes its ticket",
         R"({"action":"buymemberpri","flag":"notice","uk":1001,"custom_content":{"prod_type":"file_transtorage_9"}})",
         72, "{}", false},
        {"a purchase for another account does nothing",
         R"({"action":"buymemberpri","flag":"notice","uk":1002,"custom_content":{"prod_type":"vip"}})", 0, "", false},
        {"the product is compared with its letter case",
         R"({"action":"buymemberpri","flag":"notice","uk":1001,"custom_content":{"prod_type":"VIP"}})", 0, "", false},
        {"an account id that is no integer ends the purchase parser",
         R"({"action":"buymemberpri","flag":"notice","uk":"10x1","custom_content":{"prod_type":"vip"}})", 0, "",
         false},
        {"an empty custom content does nothing",
         R"({"action":"buymemberpri","flag":"notice","uk":1001,"custom_content":{}})", 0, "", false},
        {"a text that is not JSON does nothing", "sliencelogout notice", 0, "", false},
    };
    auto center = g_object_user_center.get();
    for (const PushCase& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::size_t queries = calls("rest/2.0/membership/user");
        const std::size_t events = c.event ? Events::instance().of(c.event).size() : 0;
        std::vector<std::size_t> others;
        for (int id : {18, 39, 72, 73}) others.push_back(Events::instance().of(id).size());
        EXPECT_EQ(center->action_arrived(c.text), 0);
        ASSERT_TRUE(wait_idle());
        flush_events();
        EXPECT_EQ(calls("rest/2.0/membership/user"), queries + (c.membership_query ? 1 : 0));
        const int ids[] = {18, 39, 72, 73};
        for (int i = 0; i < 4; ++i) {
            const auto raised = Events::instance().of(ids[i]);
            EXPECT_EQ(raised.size(), others[i] + (ids[i] == c.event ? 1 : 0)) << "event " << ids[i];
            if (ids[i] == c.event && raised.size() == events + 1) {
                EXPECT_EQ(raised.back().text, c.event_text);
            }
        }
    }
}

// A burst of file-diff notices costs one quota query, two seconds after the last one.
TEST_F(Push, FileDiffNoticesRefreshTheQuotaOnceAfterTheBurst) {
    use_manual_clock();
    app().put("application", "enable_diff_refresh_quota", "1");
    start_center();
    ASSERT_TRUE(wait_idle());
    const std::size_t before = calls("api/quota");
    for (int i = 0; i < 3; ++i) base::NotifyCenter::notify_action_arrived(R"({"action":"FileDiff","flag":"notice"})");
    flush_events();  // the hooks ran on the worker loop before the marker
    clock->advance(1999);
    flush_events();
    EXPECT_EQ(calls("api/quota"), before);
    clock->advance(1);
    ASSERT_TRUE(wait_calls("api/quota", before + 1));
    ASSERT_TRUE(wait_idle());
    clock->advance(10000);
    flush_events();
    EXPECT_EQ(calls("api/quota"), before + 1);
}

TEST_F(Push, FileDiffNoticesAreIgnoredWhileTheSettingIsOff) {
    use_manual_clock();
    start_center();
    ASSERT_TRUE(wait_idle());
    const std::size_t before = calls("api/quota");
    base::NotifyCenter::notify_action_arrived(R"({"action":"filediff","flag":"notice"})");
    flush_events();
    clock->advance(5000);
    flush_events();
    EXPECT_EQ(calls("api/quota"), before);
}

}  // namespace
}  // namespace user_test
