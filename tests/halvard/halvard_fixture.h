#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tools/emulator/keyexchange/key_exchange_service.h"
#include "tools/testkit/https_server.h"
#include "tools/testkit/sandbox.h"

namespace halvard {
class Clock;
}

namespace halvard_test {

// The fallback values of the shipped configuration file.
extern const char* const kFallbackKey;
extern const char* const kFallbackTicket;

// A key-exchange service on a loopback HTTPS server and a configuration pointing at it.
class HalvardFixture : public ::testing::Test {
protected:
    HalvardFixture();
    ~HalvardFixture() override;

    // Configuration text for the service: host, its verification key, the fallback values,
    // and the CA file given (absolute, or a name looked up beside the library).
    std::string config_text(const std::string& ca_file) const;
    std::string config_text() const { return config_text(server.certificates().ca_cert); }
    // Puts a fresh process-wide object in place, reading this configuration text.
    void install(const std::string& config, std::shared_ptr<halvard::Clock> clock);

    // Encrypts the cookie through the flat interface and frees the text; "" for none.
    static std::string encrypt_cookie(const char* cookie);
    static std::string encrypt_uri(const char* uri, const char* cookie);
    // Waits until halvard_init reports a failed exchange.
    static bool wait_for_failed_exchange();
    // Waits until an encryption carries a ticket the service issued.
    bool wait_for_issued_key();

    testkit::Sandbox sandbox{"halvard"};
    emulator::KeyExchangeService service;
    testkit::HttpsServer server;
};

std::string sha1_hex(const std::string& text);

}  // namespace halvard_test
