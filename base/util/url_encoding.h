#pragma once

#include <string>

namespace base {
namespace util {

// Two lower-case hex digits per byte; empty for a null pointer or a length below 1.
std::string bin_to_str(const unsigned char* data, int len);

// Percent-encodes every byte but ASCII letters and digits (lower-case hex). A lead byte of
// a double-byte character (0x82-0xFD) takes its trail byte with it when that is above "A".
std::string url_encode(const std::string& text);

// Hex value of one character, 0 for anything that is not a hex digit.
unsigned char from_hex(unsigned char c);

// "+" becomes a space and "%XY" one byte; a "%" without two characters after it stays as is.
std::string url_decode(const std::string& text);

}  // namespace util
}  // namespace base
