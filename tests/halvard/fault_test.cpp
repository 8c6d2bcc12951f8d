// Every way the key exchange can go wrong leaves the library on its fallback material,
// reports the failure through halvard_init, and never writes outside its fields.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "halvard/halvard.h"
#include "halvard/src/clock.h"
#include "tests/halvard/halvard_fixture.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/test_ca.h"
#include "tools/testkit/wait_until.h"

namespace halvard_test {
namespace {

using emulator::KeyExchangeFaults;

struct ExchangeCase {
    const char* name;
    KeyExchangeFaults faults;
    bool succeeds;
};

KeyExchangeFaults with(void (*edit)(KeyExchangeFaults&)) {
    KeyExchangeFaults f;
    edit(f);
    return f;
}

const ExchangeCase kCases[] = {
    {"status_500", with([](KeyExchangeFaults& f) { f.status = 500; }), false},
    {"status_404", with([](KeyExchangeFaults& f) { f.status = 404; }), false},
    {"empty_body", with([](KeyExchangeFaults& f) { f.empty_body = true; }), false},
    {"invalid_json", with([](KeyExchangeFaults& f) { f.invalid_json = true; }), false},
    {"spub_is_a_number", with([](KeyExchangeFaults& f) { f.wrong_type_member = "spub"; }), false},
    {"sign_is_a_number", with([](KeyExchangeFaults& f) { f.wrong_type_member = "sign"; }), false},
    {"skey_is_a_number", with([](KeyExchangeFaults& f) { f.wrong_type_member = "skey"; }), false},
    {"sttl_is_a_number", with([](KeyExchangeFaults& f) { f.wrong_type_member = "sttl"; }), false},
    {"signature_over_other_bytes", with([](KeyExchangeFaults& f) { f.wrong_signature = true; }), false},
    {"spub_longer_than_its_field", with([](KeyExchangeFaults& f) { f.overlong_member = "spub"; }), false},
    {"sign_longer_than_its_field", with([](KeyExchangeFaults& f) { f.overlong_member = "sign"; }), false},
    {"skey_longer_than_its_field", with([](KeyExchangeFaults& f) { f.overlong_member = "skey"; }), false},
    {"spub_odd_length", with([](KeyExchangeFaults& f) { f.odd_length_member = "spub"; }), false},
    {"sign_odd_length", with([](KeyExchangeFaults& f) { f.odd_length_member = "sign"; }), false},
    {"skey_odd_length", with([](KeyExchangeFaults& f) { f.odd_length_member = "skey"; }), false},
    {"answer_after_the_ten_second_limit",
     with([](KeyExchangeFaults& f) { f.delay = std::chrono::seconds(14); }), false},
    {"hex_in_capitals_is_accepted", with([](KeyExchangeFaults& f) { f.uppercase_hex = true; }), true},
    {"lifetime_with_trailing_letters_is_accepted", with([](KeyExchangeFaults& f) { f.sttl = "3600s"; }), true},
    {"slow_answer_within_the_limit",
     with([](KeyExchangeFaults& f) { f.delay = std::chrono::milliseconds(1500); }), true},
};

class HalvardExchange : public HalvardFixture {};

void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

class HalvardExchangeFaults : public HalvardFixture, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(HalvardExchangeFaults, OutcomeAndKeyMaterialInUse) {
    const ExchangeCase& c = GetParam();
    service.set_faults(c.faults);
    install(config_text(), std::make_shared<halvard::SystemClock>());
    ASSERT_EQ(halvard_init(), 0) << "the first exchange runs in the background";

    if (c.succeeds) {
        ASSERT_TRUE(wait_for_issued_key());
        EXPECT_EQ(halvard_init(), 0);
        const std::string cookie = encrypt_cookie("STOKEN=1");
        EXPECT_EQ(service.decrypt(cookie), "STOKEN=1");
    } else {
        ASSERT_TRUE(wait_for_failed_exchange());
        EXPECT_EQ(service.started_requests(), 1) << "one try, then the back-off";
        const std::string cookie = encrypt_cookie("STOKEN=1");
        EXPECT_FALSE(service.issued_ticket(cookie)) << "fallback ticket in front";
        EXPECT_EQ(service.decrypt(cookie), "STOKEN=1");
    }
    EXPECT_EQ(halvard_uninit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Replies, HalvardExchangeFaults, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Encryption never waits for the network, also while an answer is slow in coming.
TEST_F(HalvardExchange, EncryptionDoesNotWaitForASlowExchange) {
    KeyExchangeFaults slow;
    slow.delay = std::chrono::seconds(30);
    service.set_faults(slow);
    install(config_text(), std::make_shared<halvard::SystemClock>());
    ASSERT_EQ(halvard_init(), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return service.started_requests() == 1; }));
    const std::string cookie = encrypt_cookie("TMUSS=v");
    EXPECT_FALSE(service.issued_ticket(cookie));
    EXPECT_EQ(service.decrypt(cookie), "TMUSS=v");
    EXPECT_EQ(service.requests(), 0) << "the exchange is still waiting for its answer";
}

struct UnreachableCase {
    const char* name;
    bool other_ca;      // the configured CA did not sign the server's certificate
    bool closed_port;   // nothing listens where the endpoint points
};

void PrintTo(const UnreachableCase& c, std::ostream* os) { *os << c.name; }

class HalvardUnreachable : public HalvardFixture, public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(HalvardUnreachable, NoKeyIsExchanged) {
    const UnreachableCase& c = GetParam();
    std::string config = config_text();
    if (c.other_ca) {
        config = config_text(testkit::make_test_certificates(sandbox.path()).ca_cert);
    }
    if (c.closed_port) {
        const std::string port = ":" + std::to_string(server.port()) + "\"";
        config.replace(config.find(port), port.size(), ":" + std::to_string(testkit::free_loopback_port()) + "\"");
    }
    install(config, std::make_shared<halvard::SystemClock>());
    ASSERT_EQ(halvard_init(), 0);
    ASSERT_TRUE(wait_for_failed_exchange());
    EXPECT_EQ(service.started_requests(), 0) << "nothing reaches the handler";
    const std::string cookie = encrypt_cookie("TMUSS=b");
    EXPECT_FALSE(service.issued_ticket(cookie));
    EXPECT_EQ(service.decrypt(cookie), "TMUSS=b");
}

INSTANTIATE_TEST_SUITE_P(Endpoints, HalvardUnreachable,
                         ::testing::Values(UnreachableCase{"certificate_from_another_ca", true, false},
                                           UnreachableCase{"nothing_listening", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvard_test
