#pragma once

#include <string>

namespace base {
namespace util {

// AES-256 in CFB-128 mode, no padding. The key's first 32 bytes and the IV's first 16 are
// used; shorter ones are refused. The ciphertext travels as base64 (line feeds after 72
// and then every 71 characters). Empty text on any failure.
std::string aes_encrypt(std::string plain, std::string key, std::string iv);
std::string aes_decrypt(std::string text, std::string key, std::string iv);

// AES-256 in CBC mode with PKCS#7 padding, base64 outside. The caller's IV is not changed.
std::string aes_cbc_encrypt_base64(const std::string& key, const std::string& iv, const std::string& plain);
std::string aes_cbc_decrypt_base64(const std::string& key, const std::string& iv, const std::string& text);

}  // namespace util
}  // namespace base
