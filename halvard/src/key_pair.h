#pragma once

#include <cstdint>

namespace halvard {

// The key material of one exchange (or the fallback material). Plain bytes, copied as a
// whole under the key lock; a value-initialised KeyPair is all zero.
struct KeyPair {
    uint8_t client_public_key[33];   // 32-byte X25519 key and a zero byte
    uint8_t client_private_key[32];
    uint8_t iv[16];                  // always zero
    uint8_t ticket[48];
    int32_t sttl;                    // lifetime in seconds, 0 for fallback material
    uint8_t shared_secret[32];
    uint8_t aes_key[16];
    uint8_t service_public_key[32];
    uint8_t signed_message[32];      // MD5 of the service public key, then 16 zero bytes
    uint8_t signature[64];           // r then s, big-endian
    uint8_t verification_key[33];    // compressed P-256 point
    int64_t time_obtained_us;        // wall clock, microseconds since 1970
};

// True while the material may be used: a non-zero lifetime of which no more than two
// thirds have passed at now_us.
bool is_fresh(const KeyPair& key, int64_t now_us);

}  // namespace halvard
