#include "tests/emulator/emulator_fixture.h"
#include "tools/emulator/digest.h"

namespace {

TEST_F(EmulatorTest, LoginTextCarriesTheSignKeyEncipheredWithTheUserKey) {
    EXPECT_EQ(sign_key, "sign-key-alice");
    auto login = service.users().by_uk(uk)->login_json();
    for (const char* key : {"uk", "cookies", "sign_key", "tmuss", "stoken"}) EXPECT_TRUE(login.contains(key)) << key;
}

TEST_F(EmulatorTest, CookieAndSignatureDecideWhoGetsIn) {
    struct Case {
        const char* name;
        std::string cookie;
        std::string query;
        bool require_signature;
        long status;
        int error;
    };
    const std::string good_cookie = client.cookie;
    const std::string t = std::to_string(emulator::now_seconds());
    const std::string base = "clienttype=21&devuid=" + kernel_encode(devuid);
    auto rand_for = [&](const std::string& time, const std::string& dev) {
        return emulator::sha1_hex(emulator::sha1_hex(tmuss) + uk + sign_key + time + dev);
    };
    const std::string stale = std::to_string(emulator::now_seconds() - 3600);
    Case cases[] = {
        {"no cookie is refused", "", common_query(), false, 403, -6},
        {"an unknown login token is refused", "TMUSS=nobody", common_query(), false, 403, -6},
        {"a storage token alone is a login", "STOKEN=stoken-alice-0123456789", common_query(), false, 200, 0},
        {"an unsigned query passes while signatures are optional", good_cookie, common_query(false), false, 200, 0},
        {"an unsigned query is refused when signatures are required", good_cookie, common_query(false), true, 403, -6},
        {"a signed query passes when required", good_cookie, common_query(), true, 200, 0},
        {"a wrong signature is refused", good_cookie, base + "&rand=" + std::string(40, 'a') + "&time=" + t, false,
         403, -6},
        {"a signature over another device id is refused", good_cookie,
         base + "&rand=" + rand_for(t, "other") + "&time=" + t, false, 403, -6},
        {"a signature without its time is refused", good_cookie, base + "&rand=" + rand_for(t, devuid), false, 403,
         -6},
        {"a signature an hour old is refused", good_cookie,
         base + "&rand=" + rand_for(stale, devuid) + "&time=" + stale, false, 403, -6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.settings().update({{"require_signature", c.require_signature}});
        testkit::HttpFetch fetch;
        fetch.ca_file = client.ca_file;
        fetch.cookie = c.cookie;
        auto r = fetch.post(service.root() + "api/list?dir=%2f&" + c.query, " ");
        EXPECT_EQ(r.status, c.status);
        auto j = nlohmann::json::parse(r.body);
        EXPECT_EQ(j.value("errno", 1), c.error) << r.body;
        if (c.error) {
            EXPECT_EQ(j.value("error_code", 1), c.error) << "processors that read error_code see it too";
        }
    }
}

TEST_F(EmulatorTest, EnterpriseSpaceNeedsMembership) {
    long status = 0;
    auto member = post("mid_enterprise_v2/api/list?app_id=47120896&cid=2001&dir=%2f&page=1&num=10", " ", &status);
    EXPECT_EQ(member["errno"], 0);
    auto stranger = post("mid_enterprise_v2/api/list?app_id=47120896&cid=9999&dir=%2f&page=1&num=10", " ", &status);
    EXPECT_EQ(stranger["errno"], 31045);
}

}  // namespace
