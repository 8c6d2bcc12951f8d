// Encrypted cookies and URIs come out in the agreed format and the service can read
// them, with negotiated and with fallback key material.
#include <gtest/gtest.h>

#include <string>

#include "halvard/halvard.h"
#include "halvard/src/clock.h"
#include "tests/halvard/halvard_fixture.h"

namespace halvard_test {
namespace {

size_t expected_length(size_t plaintext) {
    const size_t record = 48 + 16 * (plaintext / 16 + 1);
    return 4 * ((record + 2) / 3);
}

struct CookieCase {
    const char* name;
    std::string cookie;
};

const CookieCase kCookies[] = {
    {"empty", ""},
    {"fifteen_bytes", std::string(15, 'c')},
    {"sixteen_bytes_gets_a_full_padding_block", std::string(16, 'c')},
    {"one_kibibyte", std::string(1024, 'k')},
    {"utf8_and_separators", "TMUSS=\xe4\xbd\xa0\xe5\xa5\xbd; STOKEN=a=b;c"},
};

class HalvardRoundTrip : public HalvardFixture {};

TEST_F(HalvardRoundTrip, ServiceReadsCookieAndUriWithNegotiatedKey) {
    install(config_text(), std::make_shared<halvard::SystemClock>());
    ASSERT_EQ(halvard_init(), 0);
    ASSERT_TRUE(wait_for_issued_key());
    EXPECT_EQ(halvard_init(), 0);
    EXPECT_EQ(service.last_client_key().size(), 64u);
    EXPECT_EQ(service.last_client_key().find_first_not_of("0123456789abcdef"), std::string::npos);

    for (const auto& c : kCookies) {
        SCOPED_TRACE(c.name);
        const std::string cookie = encrypt_cookie(c.cookie.c_str());
        EXPECT_EQ(cookie.size(), expected_length(c.cookie.size()));
        EXPECT_TRUE(service.issued_ticket(cookie));
        EXPECT_EQ(service.decrypt(cookie), c.cookie);
        // The IV is fixed, so one key gives one answer per text.
        EXPECT_EQ(encrypt_cookie(c.cookie.c_str()), cookie);

        const std::string uri = "/rest/2.0/file?method=list&dir=%2F" + c.cookie.substr(0, 8);
        const std::string record = encrypt_uri(uri.c_str(), c.cookie.c_str());
        const std::string plain = "URI_SHA1=" + sha1_hex(uri) + "; " + c.cookie;
        EXPECT_EQ(record.size(), expected_length(plain.size()));
        EXPECT_EQ(service.decrypt(record), plain);
    }
    EXPECT_EQ(halvard_uninit(), 0);
}

TEST_F(HalvardRoundTrip, BeforeInitFallbackMaterialIsUsed) {
    install(config_text(), std::make_shared<halvard::SystemClock>());
    EXPECT_STREQ(halvard_version(), "0.1.5");
    const std::string cookie = encrypt_cookie("TMUSS=abc");
    EXPECT_FALSE(service.issued_ticket(cookie));
    EXPECT_EQ(service.decrypt(cookie), "TMUSS=abc");
    // The first 64 characters are the fallback ticket alone.
    EXPECT_EQ(encrypt_cookie(nullptr).substr(0, 64), encrypt_cookie("other").substr(0, 64));
    EXPECT_EQ(encrypt_cookie(nullptr), encrypt_cookie(""));
    EXPECT_EQ(encrypt_cookie("").size(), 88u);
    EXPECT_EQ(service.decrypt(encrypt_uri(nullptr, nullptr)), "URI_SHA1=" + sha1_hex("") + "; ");
    EXPECT_EQ(service.decrypt(encrypt_uri("/a", nullptr)).size(), 51u);
    EXPECT_EQ(service.requests(), 0);
    halvard_free(nullptr);
    EXPECT_STREQ(halvard_version(), "0.1.5");
}

// Every length modulo the cipher block and the base64 group, short and long.
TEST_F(HalvardRoundTrip, EveryCookieLengthReadsBack) {
    install(config_text(), std::make_shared<halvard::SystemClock>());
    std::string cookie;
    for (size_t n = 0; n <= 1100; ++n) {
        if (n > 130 && n < 1000) {
            cookie += char('!' + n % 90);
            continue;
        }
        SCOPED_TRACE("length " + std::to_string(n));
        const std::string text = encrypt_cookie(cookie.c_str());
        ASSERT_EQ(text.size(), expected_length(n));
        ASSERT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        ASSERT_EQ(service.decrypt(text), cookie);
        cookie += char('!' + n % 90);
    }
}

TEST_F(HalvardRoundTrip, VersionAndUninitHoldAfterStop) {
    install(config_text(), std::make_shared<halvard::SystemClock>());
    EXPECT_EQ(halvard_uninit(), 0) << "stop before start";
    EXPECT_EQ(halvard_init(), 0) << "the one start of the process still runs";
    ASSERT_TRUE(wait_for_issued_key());
    EXPECT_EQ(halvard_uninit(), 0);
    EXPECT_EQ(halvard_uninit(), 0);
    EXPECT_EQ(halvard_init(), 1) << "no second start after a stop";
    EXPECT_STREQ(halvard_version(), "0.1.5");
    const std::string cookie = encrypt_cookie("still works");
    EXPECT_TRUE(service.issued_ticket(cookie));
    EXPECT_EQ(service.decrypt(cookie), "still works");
}

}  // namespace
}  // namespace halvard_test
