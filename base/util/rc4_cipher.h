#pragma once

#include <string>

namespace base {
namespace util {

// RC4 keyed with every byte of the key; enciphers and deciphers alike. Empty result for
// empty data or an empty key (RC4 has no keystream without a key).
std::string rc4_crypt(const std::string& data, const std::string& key);

// RC4 keyed with the MD5 digest of the key's bytes, as the previous client stored its
// personal settings. Text stored as UTF-16LE (marked by its byte-order mark) comes back as
// UTF-8; anything else comes back as the deciphered bytes. Empty on failure.
std::string rc4_lirrabrowser_crypt(const std::string& data, const std::string& key);

}  // namespace util
}  // namespace base
