#pragma once

// The service side of the request-security key exchange, for the emulator and tests.
//
//   emulator::KeyExchangeService exchange;
//   server.route("POST", emulator::KeyExchangeService::kPath,
//                [&](const testkit::HttpRequest& r) { return exchange.handle(r); });
//   exchange.verification_key_hex();   // the public half of its P-256 signing key
//   exchange.decrypt(text);            // plaintext of an encrypted cookie or URI record
//
// It holds its own X25519 pair and a test P-256 signing key, answers each client key
// with its public key, a signature over it, a fresh ticket and a lifetime, and keeps the
// ticket -> AES key table so that it can decrypt what clients send. Faults make the
// answer misbehave on purpose. Thread-safe: handlers of several connections may run at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "tools/testkit/https_server.h"

namespace emulator {

struct KeyExchangeFaults {
    int status = 200;                     // other than 200: answer that status, no JSON
    bool empty_body = false;              // 200 with nothing in it
    bool invalid_json = false;            // 200 with a body that is not JSON
    std::string wrong_type_member;        // "spub", "sign", "skey" or "sttl" sent as a number
    bool wrong_signature = false;         // a valid-looking signature over another message
    std::string overlong_member;          // "spub", "sign" or "skey" with two extra hex digits
    std::string odd_length_member;        // "spub", "sign" or "skey" with one extra hex digit
    bool uppercase_hex = false;           // hex members in capitals (allowed)
    std::string sttl = "3600";            // the lifetime text sent
    std::chrono::milliseconds delay{0};   // answer only after this long (a slow service)
};

class KeyExchangeService {
public:
    static constexpr const char* kPath = "/cumbrel/exkey";

    KeyExchangeService();
    ~KeyExchangeService();
    KeyExchangeService(const KeyExchangeService&) = delete;
    KeyExchangeService& operator=(const KeyExchangeService&) = delete;

    // The route handler for POST kPath: body = the client's X25519 key as 64 hex digits.
    testkit::HttpResponse handle(const testkit::HttpRequest& request);
    // The JSON answer to a client key, as handle() would give it (faults included).
    testkit::HttpResponse answer(const std::string& client_key_hex);

    void set_faults(const KeyExchangeFaults& faults);
    // Ends every delayed answer at once (also done by the destructor).
    void release_delayed();

    // Compressed P-256 public key, 66 lowercase hex digits: the clients' verification key.
    std::string verification_key_hex() const;
    // Lets decrypt() read texts made with fallback material: ticket (96 hex), key (32 hex).
    void add_known_ticket(const std::string& ticket_hex, const std::string& aes_key_hex);

    // Plaintext of base64(ticket || AES-128-CBC ciphertext); throws std::runtime_error for
    // an unknown ticket or a text that does not decrypt.
    std::string decrypt(const std::string& encrypted_text) const;
    // True when the text's ticket was issued by an exchange (not a known fallback ticket).
    bool issued_ticket(const std::string& encrypted_text) const;

    int requests() const { return _requests.load(); }
    int started_requests() const { return _started.load(); }
    std::string last_client_key() const;

    struct Keys;

private:
    testkit::HttpResponse answer_with(const KeyExchangeFaults& faults, const std::string& client_key_hex);

    std::unique_ptr<Keys> _keys;
    mutable std::mutex _mutex;
    std::condition_variable _delay_cv;
    bool _released = false;
    KeyExchangeFaults _faults;
    std::map<std::string, std::string> _tickets;  // ticket bytes -> AES key bytes
    std::map<std::string, bool> _issued;
    std::string _last_client_key;
    std::atomic<int> _requests{0};
    std::atomic<int> _started{0};
};

}  // namespace emulator
