#include "tests/halvard/halvard_fixture.h"

#include <openssl/evp.h>

#include "halvard/halvard.h"
#include "halvard/src/clock.h"
#include "halvard/src/halvard.h"
#include "tools/testkit/wait_until.h"

namespace halvard_test {

const char* const kFallbackKey = "C1D96F4A07E25B3D8F60A2C7149E5B0D";
const char* const kFallbackTicket =
    "9b0e7c1a6f3d2e58b4c7a9016d3f8e2b7a5c9d0e1f4b6a8c3e7d9f0a2b4c6e8d1a3c5e7f9b0d2f4a6c8e0b1d3f5a7c9e";

HalvardFixture::HalvardFixture() {
    service.add_known_ticket(kFallbackTicket, kFallbackKey);
    server.route("POST", emulator::KeyExchangeService::kPath,
                 [this](const testkit::HttpRequest& r) { return service.handle(r); });
    server.start();
}

HalvardFixture::~HalvardFixture() {
    service.release_delayed();
    // Stops the refresh thread before the service it talks to goes away.
    halvard::Halvard::replace_instance(nullptr);
    server.stop();
}

std::string HalvardFixture::config_text(const std::string& ca_file) const {
    return std::string("{\n") + "  \"exkey_host\": \"127.0.0.1:" + std::to_string(server.port()) + "\",\n" +
           "  \"ca_file\": \"" + ca_file + "\",\n" + "  \"verification_key\": \"" + service.verification_key_hex() +
           "\",\n" + "  \"fallback_aes_key\": \"" + kFallbackKey + "\",\n" + "  \"fallback_ticket\": \"" +
           kFallbackTicket + "\"\n}\n";
}

void HalvardFixture::install(const std::string& config, std::shared_ptr<halvard::Clock> clock) {
    halvard::Halvard::replace_instance(
        std::make_unique<halvard::Halvard>(halvard::HalvardConfig::from_text(config), std::move(clock)));
}

std::string HalvardFixture::encrypt_cookie(const char* cookie) {
    char* text = halvard_encrypt_cookie(cookie);
    std::string out = text ? text : "";
    halvard_free(text);
    return out;
}

std::string HalvardFixture::encrypt_uri(const char* uri, const char* cookie) {
    char* text = halvard_encrypt_uri(uri, cookie);
    std::string out = text ? text : "";
    halvard_free(text);
    return out;
}

bool HalvardFixture::wait_for_failed_exchange() {
    return testkit::wait_until([] { return halvard_init() == 1; }, std::chrono::seconds(20));
}

bool HalvardFixture::wait_for_issued_key() {
    return testkit::wait_until([this] { return service.issued_ticket(encrypt_cookie("probe")); },
                               std::chrono::seconds(20));
}

std::string sha1_hex(const std::string& text) {
    unsigned char digest[20];
    EVP_Digest(text.data(), text.size(), digest, nullptr, EVP_sha1(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : digest) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace halvard_test
