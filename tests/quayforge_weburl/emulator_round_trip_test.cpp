#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/quayforge_weburl/weburl_fixture.h"
#include "tools/emulator/service_emulator.h"
#include "tools/testkit/http_fetch.h"

namespace weburl_test {
namespace {

// The service emulator checks the common query and its signature itself: URLs built by the
// table, sent with the table's cookies, must pass that check.
class EmulatorRoundTrip : public WebUrlFixture {
protected:
    void SetUp() override {
        WebUrlFixture::SetUp();
        service.start();
        for (const char* key : {"cumbrel_http_root_path", "cumbrel_https_root_path"}) {
            store().put("url", key, service.root());
        }
        make_table();
        ASSERT_EQ(table->set_common_param(R"({"channel":"test channel","devuid":"dev id/1","vip_flag":1})"), 0);
        ASSERT_EQ(table->init_internal_state(service.users().by_uk("1001")->login_json().dump()), 0);
        client.ca_file = service.certificates().ca_cert;
        std::vector<std::string> cookies;
        table->get_cookies(cookies);
        for (const std::string& c : cookies) client.cookie += (client.cookie.empty() ? "" : "; ") + c;
    }

    emulator::ServiceEmulator service;
    testkit::HttpFetch client;
};

TEST_F(EmulatorRoundTrip, SignedListingIsAcceptedAndATamperedOneRefused) {
    std::string url;
    ASSERT_EQ(table->get_file_list_url("0", "/", 1, 100, url, 0, 200, 0), 0);
    const auto listed = client.get(url);
    ASSERT_EQ(listed.curl_code, 0) << listed.error;
    EXPECT_EQ(listed.status, 200);
    const auto reply = nlohmann::json::parse(listed.body, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << listed.body;
    EXPECT_EQ(reply.value("errno", -1), 0) << listed.body;

    // Same URL with one digit of the signature changed.
    std::string tampered = url;
    const std::size_t at = tampered.find("&rand=") + 6;
    tampered[at] = tampered[at] == '0' ? '1' : '0';
    const auto refused = client.get(tampered);
    const auto refusal = nlohmann::json::parse(refused.body, nullptr, false);
    EXPECT_TRUE(refused.status != 200 || refusal.value("errno", 0) != 0) << refused.body;

    // A URL refreshed for a retry carries a fresh, still valid signature.
    ASSERT_EQ(table->update_url_common_param(url), 0);
    const auto again = client.get(url);
    EXPECT_EQ(nlohmann::json::parse(again.body, nullptr, false).value("errno", -1), 0) << again.body;
}

}  // namespace
}  // namespace weburl_test
