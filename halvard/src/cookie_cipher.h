#pragma once

#include <cstdint>
#include <string>

#include "halvard/src/key_pair.h"

namespace halvard {

// Ticket of the key material, then the AES-128-CBC ciphertext of plaintext, as base64.
std::string encrypt_string(const KeyPair& key, const std::string& plaintext);
// encrypt_string of "URI_SHA1=" + hex SHA-1 of the URI + "; " + cookies.
std::string uri_cookies(const KeyPair& key, const std::string& uri, const std::string& cookies);

std::string aes_encrypt(const std::string& plaintext, const uint8_t key[16], const uint8_t iv[16]);
std::string aes_decrypt_raw(const std::string& ciphertext, const uint8_t key[16], const uint8_t iv[16]);
// data = ciphertext followed by the MD5 of the plaintext; zero IV.
std::string aes_decrypt_md5(const std::string& key, const std::string& data);
// Decryption through the stitched AES-128-CBC-HMAC-SHA1 cipher.
std::string aes_decrypt(const std::string& ciphertext, const uint8_t key[16], const uint8_t iv[16]);

// Writes OpenSSL's queued errors to stderr and throws std::runtime_error("OpenSSL error").
[[noreturn]] void handleErrors();

}  // namespace halvard
