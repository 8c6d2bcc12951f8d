#pragma once

namespace base {
namespace util {

// DES-CBC decryption without padding handling; the 8 key bytes are also the IV. Answers 1
// on success, 0 for a missing argument, a length that is not whole 8-byte blocks or a
// cipher that cannot run here.
int des_decrypt_cbc(const unsigned char* input, const unsigned char* key, unsigned char* output, int length);

}  // namespace util
}  // namespace base
