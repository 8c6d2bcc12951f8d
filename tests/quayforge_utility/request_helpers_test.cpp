#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <regex>
#include <string>

#include <boost/make_shared.hpp>

#include "base/http/http_engine.h"
#include "quayforge/utility/peer_managers.h"
#include "quayforge/utility/utility.h"
#include "quayforge/weburl/web_url_manager.h"
#include "tests/quayforge_utility/utility_fixture.h"

namespace utility_test {
namespace {

const char* const kSignKey = "Q3w9Er7Ty5Ui1Op2As4Df6Gh8Jk0Lz3X";

std::string hmac_sha1_hex(const std::string& key, const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), digest, &length);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

TEST_F(UtilityFixture, ShareDownloadUrlIsSignedWithTheConfiguredKey) {
    std::string url = "kept";
    EXPECT_EQ(utility::get_share_download_url("{\"sekey\":\"s\"}", 1700000000, 0, 0, url, 0, 200, 0), 1)
        << "no URL table";
    sign_in();
    app().put("application", "share_download_sign_key", kSignKey);
    EXPECT_EQ(utility::get_share_download_url("", 1700000000, 0, 0, url, 0, 200, 0), 1);
    EXPECT_EQ(utility::get_share_download_url("x", 0, 0, 0, url, 0, 200, 0), 1);
    EXPECT_EQ(url, "kept");

    const std::string extra = R"({"sekey":"abc"})";
    ASSERT_EQ(utility::get_share_download_url(extra, 1700000000, 0, 0, url, 0, 200, 0), 0);
    const std::string expected_sign = hmac_sha1_hex(kSignKey, extra + "_dev-9_1700000000");
    EXPECT_EQ(url.rfind("https://127.0.0.1:9443/api/sharedownload?", 0), 0u) << url;
    EXPECT_TRUE(std::regex_search(url, std::regex("&timestamp=1700000000&sign=" + expected_sign + "&logid=[^&]+$")))
        << url;
    EXPECT_EQ(url.find("start="), std::string::npos) << "limit 0: no start and limit";

    // Each input moves the sign; the same inputs give the same one.
    auto sign_of = [&](const std::string& e, std::uint32_t t) {
        std::string u;
        EXPECT_EQ(utility::get_share_download_url(e, t, 3, 50, u, 0, 200, 0), 0);
        std::smatch m;
        std::regex_search(u, m, std::regex("sign=([0-9a-f]+)"));
        return m[1].str();
    };
    EXPECT_EQ(sign_of(extra, 7), sign_of(extra, 7));
    EXPECT_NE(sign_of(extra, 7), sign_of(extra, 8));
    EXPECT_NE(sign_of(extra, 7), sign_of(extra + " ", 7));
    // Without the key in the settings nothing is signed.
    app().erase("application", "share_download_sign_key");
    url = "kept";
    EXPECT_EQ(utility::get_share_download_url(extra, 1700000000, 0, 0, url, 0, 200, 0), 1);
    EXPECT_EQ(url, "kept");
}

TEST_F(UtilityFixture, SafeBoxTokenFromTheStoredCookie) {
    EXPECT_EQ(utility::get_safebox_token(), "") << "no HTTP engine";
    ASSERT_EQ(g_object_http_engine.initialize(), 0);
    auto engine = g_object_http_engine.get();
    base::http::HttpEngine::set_cookie_hosts({"tolmeracumbrel.com"});
    const std::string url = "https://www.tolmeracumbrel.com/api/safebox";
    struct Case {
        const char* set_cookie;
        const char* token;
    };
    const Case cases[] = {
        {"SBOXTKN=tok123; path=/; domain=tolmeracumbrel.com", "tok123"},
        {"SBOXTKN=onlytoken", ""},
        {"SBOXTKN=", ""},
        {"sboxtkn=lower; path=/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set_cookie);
        base::http::HttpEngine::clear_set_cookie_cache();
        ASSERT_EQ(engine->on_set_cookie_arrived(c.set_cookie, url), 0);
        EXPECT_EQ(utility::get_safebox_token(), c.token);
    }
    base::http::HttpEngine::clear_set_cookie_cache();
    EXPECT_EQ(utility::get_safebox_token(), "");
    g_object_http_engine.uninitialize();
}

TEST_F(UtilityFixture, UserKeySwitchesAndSampling) {
    std::int64_t uk = -1;
    EXPECT_EQ(utility::get_uk(uk), 2) << "no URL table";
    EXPECT_FALSE(utility::is_application_ratio_switch_enable("some_ratio", false));
    bool sampled = true;
    EXPECT_EQ(utility::is_instant_speed_statistic_enable(sampled), 5);
    EXPECT_FALSE(sampled);
    sign_in();
    auto table = weburl::get_weburlmanager();
    struct UkCase {
        std::int64_t uk;
        BrowserCode code;
        std::int64_t out;
    };
    const UkCase uks[] = {{42, 0, 42}, {1234, 0, 1234}, {-5, 0, -5}};
    for (const UkCase& c : uks) {
        table->set_uk(c.uk);
        EXPECT_EQ(utility::get_uk(uk), c.code);
        EXPECT_EQ(uk, c.out);
    }

    // Ratio switches on the user key: 1234 % 100 = 34.
    table->set_uk(1234);
    const std::pair<const char*, bool> ratios[] = {{"0", false}, {"34", false}, {"35", true}, {"100", true}};
    for (const auto& r : ratios) {
        app().put("application", "some_ratio", r.first);
        EXPECT_EQ(utility::is_application_ratio_switch_enable("some_ratio", false), r.second) << r.first;
    }
    app().put("application", "direct_diff_check_data_report_switch_ratio", "35");
    EXPECT_TRUE(utility::is_direct_diff_check_data_report());
    EXPECT_FALSE(utility::is_application_ratio_switch_enable("", false));
    table->set_uid(0);
    EXPECT_FALSE(utility::is_application_ratio_switch_enable("some_ratio", true)) << "no numeric id";
    table->set_uid(501);
    EXPECT_TRUE(utility::is_application_ratio_switch_enable("some_ratio", true));
    table->set_uk(-1234);
    EXPECT_FALSE(utility::is_application_ratio_switch_enable("some_ratio", false)) << "keys of 0 or less";

    // Files of listed users are not diffed.
    table->set_uk(456);
    app().put("application", "stop_file_diff_uk", ";123;;456;");
    EXPECT_TRUE(utility::is_stop_file_diff_uk());
    table->set_uk(45);
    EXPECT_FALSE(utility::is_stop_file_diff_uk());

    // Sampling: key modulo M below P; members use their own pair.
    table->set_uk(1234);
    struct SampleCase {
        const char* percent;
        const char* mod;
        BrowserCode code;
        bool sampled;
    };
    const SampleCase samples[] = {{nullptr, nullptr, 0, true}, {"0", "100", 0, false}, {"35", "100", 0, true},
                                  {"34", "100", 0, false},     {"1", "1000", 0, false}, {"10", "0", 1, false},
                                  {"-1", "100", 1, false}};
    for (const SampleCase& c : samples) {
        SCOPED_TRACE(std::string(c.percent ? c.percent : "-") + "/" + (c.mod ? c.mod : "-"));
        app().erase("system_limit", "statistic_sample_percent");
        app().erase("system_limit", "statistic_sample_mod");
        if (c.percent) app().put("system_limit", "statistic_sample_percent", c.percent);
        if (c.mod) app().put("system_limit", "statistic_sample_mod", c.mod);
        EXPECT_EQ(utility::is_instant_speed_statistic_enable(sampled), c.code);
        EXPECT_EQ(sampled, c.sampled);
    }
    table->set_vip_flag_and_level(1, 3);
    app().put("system_limit", "statistic_member_sample_percent", "0");
    EXPECT_EQ(utility::is_instant_speed_statistic_enable(sampled), 0);
    EXPECT_FALSE(sampled) << "members follow the member pair";
}

TEST(CompareVersion, NumbersPartByPart) {
    struct Case {
        const char* first;
        const char* second;
        int answer;
    };
    const Case cases[] = {{"1.0", "1", 0},       {"1.10", "1.9", 1},   {"2.0.1", "2.1", -1}, {"", "1", -1},
                          {"1", "", -1},         {"3..1", "3.1", 0},   {"7.2b", "7.2", 0},   {"7.x", "7.1", -1},
                          {"1.", "1", -1},       {"9.1", "10.0", -1},  {"1.99999999999", "1.2", -1},
                          {"4.5.6", "4.5.6", 0}, {"2", "1.99", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " vs " + c.second);
        EXPECT_EQ(utility::compare_version(c.first, c.second), c.answer);
    }
}

class Refresh : public utility::peers::UploadLimitPeer, public utility::peers::EntMerrowPeer {
public:
    explicit Refresh(BrowserCode code) : code(code) {}
    BrowserCode refresh_upload_limit() override {
        ++calls;
        return code;
    }
    BrowserCode code;
    int calls = 0;
};

TEST(UploadLimits, BothLibrariesAreToldAndTheEnterpriseAnswerCounts) {
    EXPECT_EQ(utility::refresh_upload_size_limit(), 1) << "no enterprise engine";
    auto upload = boost::make_shared<Refresh>(9);
    auto enterprise = boost::make_shared<Refresh>(0);
    utility::peers::set_upload_limit(upload);
    EXPECT_EQ(utility::refresh_upload_size_limit(), 1);
    EXPECT_EQ(upload->calls, 1) << "tried even without the enterprise engine";
    utility::peers::set_ent_merrow_adapter(enterprise);
    EXPECT_EQ(utility::refresh_upload_size_limit(), 0) << "the upload library's failure is only logged";
    enterprise->code = 6;
    EXPECT_EQ(utility::refresh_upload_size_limit(), 6);
    EXPECT_EQ(upload->calls, 3);
    utility::peers::set_upload_limit(nullptr);
    utility::peers::set_ent_merrow_adapter(nullptr);
}

}  // namespace
}  // namespace utility_test

namespace utility_test {
namespace {

TEST(DecimalText, WholeSignedNumbersOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"+42", true}, {"-0", true}, {"9223372036854775807", true}, {"-9223372036854775808", true},
        {"", false},   {"+", false}, {"9223372036854775808", false}, {"4 2", false}, {"abc", false}, {"1e3", false}};
    for (const auto& c : cases) {
        std::int64_t out = 77;
        EXPECT_EQ(utility::parse_int64(c.first, out), c.second) << c.first;
        if (!c.second) {
            EXPECT_EQ(out, 77);
        }
    }
    std::int64_t out = 0;
    ASSERT_TRUE(utility::parse_int64("+42", out));
    EXPECT_EQ(out, 42);
}

}  // namespace
}  // namespace utility_test
