#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace halvard {

std::string base64_encode(const std::string& bytes);
// Writes the (size + 2) / 3 * 4 characters of the encoding to out.
void base64_encode_to(const uint8_t* bytes, size_t size, char* out);
// Decodes until the first character outside the alphabet ("=" included).
std::string base64_decode(const std::string& text);

// Lowercase, two digits per byte.
std::string to_hex_string(const uint8_t* bytes, size_t count);

// One byte per two characters into buffer (capacity bytes). Throws std::invalid_argument
// for an odd length, for a pair without a leading hexadecimal digit, and for a text that
// would not fit the buffer; on a throw the buffer may be partly filled.
void parse_hex_string(const std::string& text, uint8_t* buffer, size_t capacity);

}  // namespace halvard
