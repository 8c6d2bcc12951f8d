#include "tools/emulator/keyexchange/key_exchange_service.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstring>
#include <vector>

namespace emulator {
namespace {

struct PKeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct PKeyCtxFree { void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); } };
struct CipherCtxFree { void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); } };
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;
using PKeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PKeyCtxFree>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("key exchange service: ") + what);
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Strict: exactly two hex digits per byte, nothing else.
std::string unhex(const std::string& text) {
    check(text.size() % 2 == 0, "odd hex length");
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        check(std::isxdigit(static_cast<unsigned char>(text[i])) &&
                  std::isxdigit(static_cast<unsigned char>(text[i + 1])),
              "not hex");
        out += static_cast<char>(std::stoul(text.substr(i, 2), nullptr, 16));
    }
    return out;
}

std::string md5(const std::string& bytes) {
    unsigned char digest[16];
    check(EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_md5(), nullptr) == 1, "md5");
    return std::string(reinterpret_cast<char*>(digest), 16);
}

std::string random_bytes(size_t count) {
    std::string out(count, '\0');
    check(RAND_bytes(reinterpret_cast<unsigned char*>(&out[0]), static_cast<int>(count)) == 1, "random");
    return out;
}

std::string base64_decode(const std::string& text) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else break;
        bits = (bits << 6) | uint32_t(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

}  // namespace

struct KeyExchangeService::Keys {
    PKeyPtr x25519;
    PKeyPtr signing;
    std::string x25519_public;  // 32 bytes

    std::string shared_secret(const std::string& client_public) const {
        PKeyPtr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(client_public.data()), 32));
        check(peer != nullptr, "client key");
        PKeyCtxPtr ctx(EVP_PKEY_CTX_new(x25519.get(), nullptr));
        unsigned char secret[32];
        size_t size = sizeof secret;
        check(ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) == 1 &&
                  EVP_PKEY_derive(ctx.get(), secret, &size) == 1 && size == 32,
              "derive");
        return std::string(reinterpret_cast<char*>(secret), 32);
    }

    // ECDSA P-256 over the 32-byte message taken as the hash; r then s, 32 bytes each.
    std::string sign(const std::string& message) const {
        PKeyCtxPtr ctx(EVP_PKEY_CTX_new(signing.get(), nullptr));
        check(ctx && EVP_PKEY_sign_init(ctx.get()) == 1, "sign init");
        unsigned char der[80];
        size_t size = sizeof der;
        check(EVP_PKEY_sign(ctx.get(), der, &size, reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1,
              "sign");
        const unsigned char* p = der;
        ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(size));
        check(sig != nullptr, "signature decode");
        unsigned char raw[64];
        const bool ok = BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw, 32) == 32 &&
                        BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw + 32, 32) == 32;
        ECDSA_SIG_free(sig);
        check(ok, "signature encode");
        return std::string(reinterpret_cast<char*>(raw), 64);
    }
};

KeyExchangeService::KeyExchangeService() : _keys(std::make_unique<Keys>()) {
    PKeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    EVP_PKEY* raw = nullptr;
    check(ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_keygen(ctx.get(), &raw) == 1, "x25519 key");
    _keys->x25519.reset(raw);
    unsigned char pub[32];
    size_t size = sizeof pub;
    check(EVP_PKEY_get_raw_public_key(raw, pub, &size) == 1, "x25519 public key");
    _keys->x25519_public.assign(reinterpret_cast<char*>(pub), 32);
    _keys->signing.reset(EVP_EC_gen("P-256"));
    check(_keys->signing != nullptr, "P-256 key");
}

KeyExchangeService::~KeyExchangeService() {
    release_delayed();
}

void KeyExchangeService::set_faults(const KeyExchangeFaults& faults) {
    std::lock_guard<std::mutex> lock(_mutex);
    _faults = faults;
}

void KeyExchangeService::release_delayed() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _released = true;
    }
    _delay_cv.notify_all();
}

std::string KeyExchangeService::verification_key_hex() const {
    unsigned char point[65];
    size_t size = 0;
    check(EVP_PKEY_get_octet_string_param(_keys->signing.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point,
                                          &size) == 1,
          "public key");
    if (size == 65 && point[0] == 4) {  // uncompressed: 04 X Y -> 02|03 X by the parity of Y
        point[0] = static_cast<unsigned char>(2 + (point[64] & 1));
        size = 33;
    }
    check(size == 33, "compressed public key");
    return hex(std::string(reinterpret_cast<char*>(point), size));
}

void KeyExchangeService::add_known_ticket(const std::string& ticket_hex, const std::string& aes_key_hex) {
    std::lock_guard<std::mutex> lock(_mutex);
    _tickets[unhex(ticket_hex)] = unhex(aes_key_hex);
}

std::string KeyExchangeService::last_client_key() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _last_client_key;
}

testkit::HttpResponse KeyExchangeService::handle(const testkit::HttpRequest& request) {
    ++_started;
    KeyExchangeFaults faults;
    {
        std::unique_lock<std::mutex> lock(_mutex);
        faults = _faults;
        _last_client_key = request.body;
        if (faults.delay.count() > 0) {
            _delay_cv.wait_for(lock, faults.delay, [&] { return _released; });
        }
    }
    ++_requests;
    if (request.method != "POST") return testkit::HttpResponse::text(405, "POST only");
    return answer_with(faults, request.body);
}

testkit::HttpResponse KeyExchangeService::answer(const std::string& client_key_hex) {
    KeyExchangeFaults faults;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        faults = _faults;
    }
    return answer_with(faults, client_key_hex);
}

testkit::HttpResponse KeyExchangeService::answer_with(const KeyExchangeFaults& faults,
                                                      const std::string& client_key_hex) {
    if (faults.status != 200) return testkit::HttpResponse::text(faults.status, "exchange refused");
    if (faults.empty_body) return testkit::HttpResponse::json(200, "");
    if (faults.invalid_json) return testkit::HttpResponse::json(200, "{\"spub\": \"00\", \"sign\"");

    std::string client_key;
    try {
        client_key = unhex(client_key_hex);
    } catch (const std::exception&) {
    }
    if (client_key.size() != 32) return testkit::HttpResponse::text(400, "client key must be 64 hex digits");

    const std::string aes_key = md5(_keys->shared_secret(client_key));
    const std::string ticket = random_bytes(48);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _tickets[ticket] = aes_key;
        _issued[ticket] = true;
    }
    std::string message = md5(_keys->x25519_public) + std::string(16, '\0');
    if (faults.wrong_signature) message[0] = static_cast<char>(message[0] ^ 0x01);

    std::map<std::string, std::string> members = {
        {"spub", hex(_keys->x25519_public)},
        {"sign", hex(_keys->sign(message))},
        {"skey", hex(ticket)},
    };
    for (auto& [name, value] : members) {
        if (faults.uppercase_hex) {
            for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (name == faults.overlong_member) value += "00";
        if (name == faults.odd_length_member) value += "0";
    }
    nlohmann::json reply = nlohmann::json::object();
    for (const auto& [name, value] : members) reply[name] = value;
    reply["sttl"] = faults.sttl;
    if (!faults.wrong_type_member.empty()) reply[faults.wrong_type_member] = 3600;
    return testkit::HttpResponse::json(200, reply.dump());
}

std::string KeyExchangeService::decrypt(const std::string& encrypted_text) const {
    const std::string record = base64_decode(encrypted_text);
    check(record.size() >= 48 + 16 && (record.size() - 48) % 16 == 0, "record length");
    std::string key;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto it = _tickets.find(record.substr(0, 48));
        check(it != _tickets.end(), "unknown ticket");
        key = it->second;
    }
    const unsigned char iv[16] = {};
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    check(ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                                    reinterpret_cast<const unsigned char*>(key.data()), iv) == 1,
          "decrypt init");
    std::vector<unsigned char> out(record.size());
    int len = 0;
    int tail = 0;
    check(EVP_DecryptUpdate(ctx.get(), out.data(), &len,
                            reinterpret_cast<const unsigned char*>(record.data()) + 48,
                            static_cast<int>(record.size() - 48)) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &tail) == 1,
          "decrypt (wrong key or padding)");
    return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(len + tail));
}

bool KeyExchangeService::issued_ticket(const std::string& encrypted_text) const {
    const std::string record = base64_decode(encrypted_text);
    if (record.size() < 48) return false;
    std::lock_guard<std::mutex> lock(_mutex);
    return _issued.count(record.substr(0, 48)) > 0;
}

}  // namespace emulator
