#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "halvard/src/key_pair.h"

namespace halvard {

// A NUL-terminated text from malloc, released with free (so with halvard_free).
struct FreeText {
    void operator()(char* text) const { std::free(text); }
};
using MallocText = std::unique_ptr<char, FreeText>;

// Ticket of the key material, then the AES-128-CBC ciphertext of plaintext, as base64.
std::string encrypt_string(const KeyPair& key, std::string_view plaintext);
// encrypt_string of "URI_SHA1=" + hex SHA-1 of the URI + "; " + cookies.
std::string uri_cookies(const KeyPair& key, std::string_view uri, std::string_view cookies);
// The same two, written straight into a newly allocated text; none when allocation fails.
MallocText encrypt_string_text(const KeyPair& key, std::string_view plaintext);
MallocText uri_cookies_text(const KeyPair& key, std::string_view uri, std::string_view cookies);

std::string aes_encrypt(const std::string& plaintext, const uint8_t key[16], const uint8_t iv[16]);
// The same into out, which has room for size / 16 * 16 + 16 bytes; answers the length.
size_t aes_encrypt_into(const uint8_t* plaintext, size_t size, const uint8_t key[16], const uint8_t iv[16],
                        uint8_t* out);
std::string aes_decrypt_raw(const std::string& ciphertext, const uint8_t key[16], const uint8_t iv[16]);
// data = ciphertext followed by the MD5 of the plaintext; zero IV.
std::string aes_decrypt_md5(const std::string& key, const std::string& data);
// Decryption through the stitched AES-128-CBC-HMAC-SHA1 cipher.
std::string aes_decrypt(const std::string& ciphertext, const uint8_t key[16], const uint8_t iv[16]);

// Writes OpenSSL's queued errors to stderr and throws std::runtime_error("OpenSSL error").
[[noreturn]] void handleErrors();

}  // namespace halvard
