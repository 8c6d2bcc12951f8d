#pragma once

#include <string>
#include <vector>

namespace base {
namespace util {

// The non-empty parts of the text between separators, in order.
std::vector<std::string> split_string(const std::string& text, char separator);

// ASCII "A"-"Z" lower-cased; every other byte (UTF-8 sequences too) kept.
std::string to_lower_utf8(const std::string& text);

}  // namespace util
}  // namespace base
