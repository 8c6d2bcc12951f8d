#pragma once

#include <string>

#include "base/util/buffer_st.h"

namespace base {
namespace util {

// The standard alphabet (A-Z, a-z, 0-9, "+", "/"); "=" pads.
extern const std::string base64_chars;

// Base64 with a line feed after the 72nd character and then after every 71 more, and
// one line feed at the very end. The buffer is created here and owned by the caller.
void base64_encode(buffer_st* buffer, const unsigned char* data, int len);
// The same text without its final line feed, as a new[] array (inner line feeds kept);
// null for a length below 1.
char* base64_encode(const unsigned char* data, int len);

// Base64 on one line, without any line feed.
void base64_encode_no_cr(buffer_st* buffer, const unsigned char* data, int len);
char* base64_encode_no_cr(const unsigned char* data, int len);

// Lenient decoder: white space and foreign characters are skipped, an unfinished last
// group is dropped, and decoding stops after the first padded group.
void base64_decode(buffer_st* buffer, const char* text, int len);
// New[] array of the decoded bytes plus a terminating zero; null for a length below 1
// or when the buffer could not grow. The decoded length goes to out_len when given.
unsigned char* base64_decode(const char* text, int len, int* out_len = nullptr);

// Decoder for base64 without padding: stops at the first "=" or non-alphabet character.
std::string base64_decode_nopadding(const std::string& text);

}  // namespace util
}  // namespace base
