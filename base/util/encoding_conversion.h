#pragma once

#include <string>

namespace base {
namespace util {

// UTF-8 to the system character set and back; only a "GBK" system converts, any other
// returns the text unchanged (as it does on a failure). Invalid sequences are skipped.
std::string convert_to_system_encoding(std::string text);
std::string convert_from_system_encoding(std::string text);

// Converts between two named character sets; a copy of the input on failure.
std::string convert_encoding(const std::string& text, const std::string& to_charset,
                             const std::string& from_charset);

}  // namespace util
}  // namespace base
