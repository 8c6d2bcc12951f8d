#include "halvard/src/key_exchange.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <limits>
#include <stdexcept>

#include "halvard/src/encoding.h"
#include "halvard/src/halvard_config.h"
#include "halvard/src/openssl_handles.h"
#include "base/util/json_bounds.h"

namespace halvard {
namespace {

[[noreturn]] void throw_with_reason(const char* what) {
    const char* reason = ERR_reason_error_string(ERR_peek_last_error());
    ERR_clear_error();
    throw std::runtime_error(std::string(what) + (reason ? reason : ""));
}

void md5(const uint8_t* data, size_t size, uint8_t out[16]) {
    if (EVP_Digest(data, size, out, nullptr, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("MD5 failed");
    }
}

// Decimal digits at the start of the text; 0 when there are none. Values beyond the
// 32-bit range saturate instead of wrapping.
int32_t leading_number(const std::string& text) {
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

PKeyPtr p256_public_key(const uint8_t compressed[33]) {
    PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<uint8_t*>(compressed), 33),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    return PKeyPtr(raw);
}

bool p256_verify(const uint8_t compressed[33], const uint8_t message[32], const uint8_t signature[64]) {
    PKeyPtr key = p256_public_key(compressed);
    if (!key) return false;
    EcdsaSigPtr sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(signature, 32, nullptr);
    BIGNUM* s = BN_bin2bn(signature + 32, 32, nullptr);
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    unsigned char* der = nullptr;
    const int der_size = i2d_ECDSA_SIG(sig.get(), &der);
    if (der_size <= 0) return false;
    PKeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    const bool ok = ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
                    EVP_PKEY_verify(ctx.get(), der, size_t(der_size), message, 32) == 1;
    OPENSSL_free(der);
    ERR_clear_error();
    return ok;
}

}  // namespace

void x25519_make_key(uint8_t public_key[32], uint8_t private_key[32]) {
    uint8_t probe[32];
    if (RAND_bytes(probe, sizeof probe) != 1) throw_with_reason("Failed to generate random bytes");
    PKeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    if (!ctx) throw_with_reason("Failed to create EVP_PKEY context");
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
        throw_with_reason("Failed to generate key");
    }
    PKeyPtr key(raw);
    size_t size = 32;
    if (EVP_PKEY_get_raw_private_key(key.get(), private_key, &size) != 1 || size != 32) {
        throw_with_reason("Failed to extract private key");
    }
    size = 32;
    if (EVP_PKEY_get_raw_public_key(key.get(), public_key, &size) != 1 || size != 32) {
        throw_with_reason("Failed to extract public key");
    }
}

bool gen_share_key(const uint8_t peer_public[32], const uint8_t own_private[32], uint8_t secret[32]) {
    PKeyPtr own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, own_private, 32));
    PKeyPtr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public, 32));
    if (!own || !peer) return false;
    PKeyCtxPtr ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    size_t size = 32;
    const bool ok = ctx && EVP_PKEY_derive_init(ctx.get()) == 1 &&
                    EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) == 1 &&
                    EVP_PKEY_derive(ctx.get(), secret, &size) == 1 && size == 32;
    ERR_clear_error();
    return ok;
}

void verify(const nlohmann::json& reply, KeyPair& key, const uint8_t verification_key[33]) {
    if (!reply.is_object()) throw std::runtime_error("response is not object");
    if (!reply.contains("spub") || !reply.contains("sign")) throw std::runtime_error("missing fields");
    if (!reply["spub"].is_string() || !reply["sign"].is_string()) throw std::runtime_error("invalid field type");
    parse_hex_string(reply["spub"].get<std::string>(), key.service_public_key, sizeof key.service_public_key);
    md5(key.service_public_key, sizeof key.service_public_key, key.signed_message);
    std::memset(key.signed_message + 16, 0, 16);
    parse_hex_string(reply["sign"].get<std::string>(), key.signature, sizeof key.signature);
    std::memcpy(key.verification_key, verification_key, sizeof key.verification_key);
    if (!p256_verify(key.verification_key, key.signed_message, key.signature)) {
        throw std::runtime_error("Verification failed");
    }
}

void verify(const uint8_t public_key[32], const uint8_t message[32], const uint8_t signature[64]) {
    PKeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key, 32));
    if (!key) throw std::runtime_error("Failed to create public key");
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx) throw std::runtime_error("Failed to create context");
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        throw std::runtime_error("Failed to initialize verification");
    }
    if (EVP_DigestVerify(ctx.get(), signature, 64, message, 32) != 1) {
        ERR_clear_error();
        throw std::runtime_error("Verification failed");
    }
}

void take_reply(const std::string& reply_text, KeyPair& key, const uint8_t verification_key[33]) {
    if (reply_text.empty()) throw std::runtime_error("empty server response");

    const std::string bounds = base::util::check_json_bounds(reply_text);
    if (!bounds.empty()) throw std::runtime_error("json parse failed: " + bounds);
    nlohmann::json reply;
    try {
        reply = nlohmann::json::parse(reply_text);
    } catch (const nlohmann::json::parse_error& e) {
        throw std::runtime_error(std::string("json parse failed: ") + e.what());
    }
    try {
        verify(reply, key, verification_key);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("verify failed: ") + e.what());
    }
    if (!gen_share_key(key.service_public_key, key.client_private_key, key.shared_secret)) {
        throw std::runtime_error("Failed to generate shared secret");
    }
    md5(key.shared_secret, sizeof key.shared_secret, key.aes_key);

    if (!reply.contains("skey")) throw std::runtime_error("missing fields");
    parse_hex_string(reply["skey"].get<std::string>(), key.ticket, sizeof key.ticket);
    if (!reply.contains("sttl")) throw std::runtime_error("missing fields");
    key.sttl = leading_number(reply["sttl"].get<std::string>());
}

KeyPair exkey(const HalvardConfig& config, const std::atomic<bool>& stop) {
    if (!config.ok()) throw std::runtime_error(config.error());
    KeyPair key{};
    x25519_make_key(key.client_public_key, key.client_private_key);
    const std::string body = to_hex_string(key.client_public_key, 32);
    const std::string reply_text = send_request(config, body, 5, 10, stop);
    take_reply(reply_text, key, config.verification_key());
    key.time_obtained_us = 0;  // filled in by the caller's clock
    return key;
}

}  // namespace halvard
