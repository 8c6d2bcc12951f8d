#pragma once

#include <string>

#include "base/browser_code.h"

namespace base {
namespace util {

// The signed-in session as a self-contained text for a program that holds the matching RSA
// private key; valid for three days. 0, 5 (no session, no key or an RSA failure) or 1.
BrowserCode get_unique_cfg(std::string& out);

// One RSA block (PKCS #1 v1.5) under the configured public key, base64 without line breaks.
BrowserCode rsa_encode_cfg(const std::string& in, std::string& out);
BrowserCode rsa_decode_cfg(const std::string& in, const std::string& private_key_pem, std::string& out);

// The reverse of get_unique_cfg: 0 with the session record, 1 malformed, 14 expired or altered.
BrowserCode decrypt_unique_cfg(const std::string& cfg, const std::string& private_key_pem, std::string& out);

std::string caesar_encrypt(const std::string& text, int shift);
std::string caesar_decrypt(const std::string& text, int shift);

}  // namespace util
}  // namespace base
