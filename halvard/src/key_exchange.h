#pragma once

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "halvard/src/key_pair.h"

namespace halvard {

class HalvardConfig;

// One key exchange with the service; throws a runtime error (or the JSON library's
// error) saying why it failed. stop aborts a transfer in flight.
KeyPair exkey(const HalvardConfig& config, const std::atomic<bool>& stop);

// HTTPS POST of body to the key-exchange endpoint; the reply body, or a runtime error.
std::string send_request(const HalvardConfig& config, const std::string& body, long connect_timeout_s,
                         long total_timeout_s, const std::atomic<bool>& stop);

// Reads the service's reply into key (the client's own half already in it): bounds, JSON,
// signature, shared secret, ticket and lifetime; throws saying why it cannot.
void take_reply(const std::string& reply_text, KeyPair& key, const uint8_t verification_key[33]);

// Checks the reply's P-256 signature over the service key and fills the service public
// key, signed message, signature and verification key fields of key.
void verify(const nlohmann::json& reply, KeyPair& key, const uint8_t verification_key[33]);

// Ed25519 check of a 64-byte signature over a 32-byte message; throws when it fails.
void verify(const uint8_t public_key[32], const uint8_t message[32], const uint8_t signature[64]);

void x25519_make_key(uint8_t public_key[32], uint8_t private_key[32]);
bool gen_share_key(const uint8_t peer_public[32], const uint8_t own_private[32], uint8_t secret[32]);

size_t curl_write_call_back(char* data, size_t size, size_t count, void* reply);
size_t curl_header_callback(char* data, size_t size, size_t count, void* unused);

}  // namespace halvard
