#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "quayforge/thirdticket/third_ticket_create_processor.h"
#include "quayforge/thirdticket/third_ticket_manager.h"
#include "quayforge/user/user_center.h"
#include "quayforge/weburl/web_url_manager.h"
#include "tests/quayforge_user/user_fixture.h"
#include "tools/testkit/wait_until.h"

namespace user_test {
namespace {

using nlohmann::json;

// Callbacks of the host are plain function pointers: their answers land here.
struct Answer {
    std::int64_t cookie;
    int error;
    std::string json;
};

std::mutex g_mutex;
std::vector<Answer> g_ocr;
std::vector<Answer> g_ocr_second;
std::vector<Answer> g_tickets;

void on_ocr(std::int64_t cookie, int error, const char* text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_ocr.push_back({cookie, error, text});
}
void on_ocr_second(std::int64_t cookie, int error, const char* text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_ocr_second.push_back({cookie, error, text});
}
void on_ticket(int error, std::int64_t cookie, const char* text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_tickets.push_back({cookie, error, text});
}
std::vector<Answer> taken(std::vector<Answer>& list, std::size_t count) {
    testkit::wait_until([&] {
        std::lock_guard<std::mutex> lock(g_mutex);
        return list.size() >= count;
    });
    std::lock_guard<std::mutex> lock(g_mutex);
    return list;
}

class Services : public UserFixture {
protected:
    void SetUp() override {
        UserFixture::SetUp();
        std::lock_guard<std::mutex> lock(g_mutex);
        g_ocr.clear();
        g_ocr_second.clear();
        g_tickets.clear();
    }
};

TEST_F(Services, TheExperimentConfigurationSetsVoucherAndBatchSwitch) {
    ASSERT_NE(admin("__admin/abconfig", {{"data", {{"show_video_voucher", "1"},
                                                   {"commonabconfig_abtest",
                                                    {{"commonabconfig_batchupload", {{"switch", 1}}}}}}}})
                  .find("true"),
              std::string::npos);
    start_center();
    ASSERT_TRUE(wait_idle());
    auto center = g_object_user_center.get();
    EXPECT_EQ(center->get_video_buy_type(), 1);
    EXPECT_EQ(center->get_upload_file_max_count(), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return upload->calls == 1; }));
    EXPECT_NE(records("rest/2.0/membership/product").back().target.find("method=abconfig&from=pc_experiments"),
              std::string::npos);

    // The same answer again tells the adapter nothing; "switch" 2 is off.
    EXPECT_EQ(center->query_ab_config(user::kAbExperiments), 0);
    ASSERT_TRUE(wait_idle());
    flush_events();
    EXPECT_EQ(upload->calls, 1);
    admin("__admin/abconfig", {{"data", {{"show_video_voucher", "yes"},
                                         {"commonabconfig_abtest", {{"commonabconfig_batchupload", {{"switch", 2}}}}}}}});
    EXPECT_EQ(center->query_ab_config(user::kAbExperiments), 0);
    ASSERT_TRUE(wait_idle());
    ASSERT_TRUE(testkit::wait_until([&] { return upload->calls == 2; }));
    EXPECT_EQ(center->get_video_buy_type(), 0);
    EXPECT_EQ(center->get_upload_file_max_count(), 500);
}

TEST_F(Services, OcrStatusApplyAndAJoiningCall) {
    start_center();
    ASSERT_TRUE(wait_idle());
    auto center = g_object_user_center.get();
    EXPECT_EQ(center->get_ocr_status(), 3);
    std::int64_t cookie = -5;
    EXPECT_EQ(center->refresh_ocr_search_service(nullptr, &on_ocr), 7);
    EXPECT_EQ(center->refresh_ocr_search_service(&cookie, &on_ocr), 0);
    auto status = taken(g_ocr, 1);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].cookie, cookie);
    EXPECT_EQ(status[0].error, 0);
    const json first_answer = json::parse(status[0].json);
    EXPECT_EQ(first_answer["status"], "0");
    EXPECT_EQ(first_answer["response"]["errno"], "0");
    EXPECT_EQ(first_answer["response"]["data"]["ocr_image_card"]["status"], "0");
    EXPECT_EQ(center->get_ocr_status(), 0);

    std::int64_t applied = -5;
    EXPECT_EQ(center->apply_ocr_search_service(&applied, &on_ocr), 0);
    auto after = taken(g_ocr, 2);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].cookie, applied);
    const json apply_answer = json::parse(after[1].json);
    EXPECT_FALSE(apply_answer.contains("status")) << "an application carries the reply alone";
    EXPECT_EQ(apply_answer["response"]["data"]["ocr_image_card"]["status"], "1");
    ASSERT_TRUE(testkit::wait_until([&] { return center->get_ocr_status() == 1; }))
        << "an application is followed by a status query of its own";

    // A second call while one is in flight joins it: same cookie, same answer.
    service.faults().add(emulator::FaultRule::from_json({{"endpoint", "api/statusocr"}, {"delay_ms", 300}, {"times", 1}}));
    std::int64_t first = -1, second = -1;
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(center->refresh_ocr_search_service(&first, &on_ocr), 0);
    EXPECT_EQ(center->refresh_ocr_search_service(&second, &on_ocr_second), 0);
    EXPECT_EQ(first, second);
    auto joined = taken(g_ocr_second, 1);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].cookie, first);
    EXPECT_EQ(taken(g_ocr, 3).back().json, joined[0].json);
}

TEST_F(Services, OcrIsAPersonalSpaceService) {
    start_center("2001");
    ASSERT_TRUE(wait_idle());
    std::int64_t cookie = -5;
    EXPECT_NE(g_object_user_center.get()->refresh_ocr_search_service(&cookie, &on_ocr), 0);
    EXPECT_EQ(cookie, -5);
    EXPECT_EQ(calls("api/statusocr"), 0u);
}

TEST_F(Services, TheUserReportCarriesTheServerTime) {
    app().put("system_limit", "enable_report_user", "1");
    start_center();
    ASSERT_TRUE(wait_calls("api/report/user", 1));
    ASSERT_TRUE(wait_idle());
    const auto reports = service.fixtures().records("user_reports");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["action"], "pc_unilirrapemmet_login");
    const std::int64_t sent = reports[0]["timestamp"].get<std::int64_t>();
    EXPECT_LE(std::llabs(sent - weburl::get_weburlmanager()->get_current_sys_time()), 5);
}

TEST_F(Services, NoReportWithoutItsSetting) {
    start_center();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(calls("api/report/user"), 0u);
}

class Tickets : public Services {
protected:
    void SetUp() override {
        Services::SetUp();
        ASSERT_EQ(g_object_third_ticket_manager.initialize(), 0);
        app().put("application", "thirdticket_secret_key", "s3cr3t");
        app().put("application", "thirdticket_ak", "ak-1");
        set_fixture("ticket_keys", {{"secret", "s3cr3t"}, {"ak", "ak-1"}});
    }
    void TearDown() override {
        stop_and_release(g_object_third_ticket_manager);
        Services::TearDown();
    }
};

TEST_F(Tickets, BodiesKeepOnlyTheTicketFields) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"description":"broken","contact":"","category":"sync","mine":1})",
         R"({"description":"broken","category":"sync"})"},
        {R"({"customFields":{"os":12},"attachments":["a.png","b.log"]})",
         R"({"customFields":{"os":"12"},"attachments":["a.png","b.log"]})"},
        {R"({"other":1})", "{}"},
        {"{}", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::string body;
        ASSERT_TRUE(thirdticket::ThirdTicketManager::build_ticket_body(c.first, body));
        EXPECT_EQ(body, c.second);
    }
    std::string body;
    EXPECT_FALSE(thirdticket::ThirdTicketManager::build_ticket_body("not json", body));
    EXPECT_FALSE(thirdticket::ThirdTicketManager::build_ticket_body("[1,2]", body));
}

TEST_F(Tickets, ASignedTicketIsAnsweredOnce) {
    auto manager = g_object_third_ticket_manager.get();
    std::int64_t first = -1, second = -1;
    EXPECT_EQ(manager->ticket_create(R"({"description":"a"})", &first, &on_ticket), 0);
    EXPECT_EQ(manager->ticket_create(R"({"description":"b"})", &second, &on_ticket), 0);
    EXPECT_EQ(second, first + 1);
    const auto answers = taken(g_tickets, 2);
    ASSERT_EQ(answers.size(), 2u);
    for (const Answer& a : answers) {
        EXPECT_EQ(a.error, 0);
        EXPECT_NE(a.json.find("ticket_id"), std::string::npos);
    }
    const auto kept = service.fixtures().records("tickets");
    ASSERT_EQ(kept.size(), 2u);
    // The two requests may reach the service in either order.
    std::multiset<std::string> descriptions;
    for (const auto& record : kept) {
        descriptions.insert(record["ticket"]["description"].get<std::string>());
    }
    EXPECT_EQ(descriptions, (std::multiset<std::string>{"a", "b"}));
    EXPECT_EQ(manager->ticket_create(nullptr, &first, &on_ticket), 7);
    EXPECT_EQ(manager->ticket_create("{}", nullptr, &on_ticket), 7);
    EXPECT_EQ(manager->ticket_create("{}", &first, nullptr), 7);
    EXPECT_EQ(manager->ticket_create("not json", &first, &on_ticket), 7);
    flush_events();
    EXPECT_EQ(calls("rest/2.0/mirror/ticket/thirdcreate"), 2u);
}

TEST_F(Tickets, AWrongKeyIsRefusedAndARetrySignsAgain) {
    use_manual_clock();
    set_fixture("ticket_keys", {{"secret", "other"}, {"ak", "ak-1"}});
    auto manager = g_object_third_ticket_manager.get();
    std::int64_t cookie = -1;
    EXPECT_EQ(manager->ticket_create(R"({"description":"x"})", &cookie, &on_ticket), 0);
    auto answers = taken(g_tickets, 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].error, 31601) << "the service's answer arrives as it is, not retried";

    // A refused attempt (HTTP 400) is retried: three seconds later, with a new stamp.
    set_fixture("ticket_keys", {{"secret", "s3cr3t"}, {"ak", "ak-1"}});
    service.faults().add(emulator::FaultRule::from_json(
        {{"endpoint", "rest/2.0/mirror/ticket/thirdcreate"}, {"status", 400}, {"errno", 2}, {"times", 1}}));
    EXPECT_EQ(manager->ticket_create(R"({"description":"y"})", &cookie, &on_ticket), 0);
    ASSERT_TRUE(wait_calls("rest/2.0/mirror/ticket/thirdcreate", 2));
    // The retry is armed once the refusal has been read: move time on in small steps.
    ASSERT_TRUE(testkit::wait_until([&] {
        clock->advance(100);
        return calls("rest/2.0/mirror/ticket/thirdcreate") >= 3;
    }));
    answers = taken(g_tickets, 2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].error, 0);
    const auto sent = records("rest/2.0/mirror/ticket/thirdcreate");
    ASSERT_EQ(sent.size(), 3u);
    auto stamp = [](const std::string& target) {
        const std::size_t at = target.find("timestamp=") + 10;
        return std::stoll(target.substr(at, target.find('&', at) - at));
    };
    const std::int64_t waited = stamp(sent[2].target) - stamp(sent[1].target);
    EXPECT_TRUE(waited == 3 || waited == 4) << waited;
    EXPECT_NE(sent[2].target.find("sign=" + thirdticket::ThirdTicketCreateProcessor::generate_sign(
                                                std::to_string(stamp(sent[2].target)), "s3cr3t", "ak-1")),
              std::string::npos);
}

TEST_F(Tickets, WithoutSigningKeysNothingIsSent) {
    app().erase("application", "thirdticket_ak");
    std::int64_t cookie = -1;
    EXPECT_EQ(g_object_third_ticket_manager.get()->ticket_create(R"({"description":"x"})", &cookie, &on_ticket), 0);
    const auto answers = taken(g_tickets, 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].cookie, cookie);
    EXPECT_EQ(answers[0].error, 7);
    EXPECT_EQ(answers[0].json, "{}");
    EXPECT_EQ(calls("rest/2.0/mirror/ticket/thirdcreate"), 0u);
    EXPECT_TRUE(agent_lines("s3cr3t").empty()) << "keys never reach a log line";
}

}  // namespace
}  // namespace user_test
