#pragma once

#include <string>

namespace base {
namespace util {

// Compares dotted versions part by part as integers (a missing part is 0, a part that is
// not a number reads 0, white space around the text is ignored, an empty text is "0"):
// -1 when the first is lower, 1 when higher, 0 when equal.
int compare_version(const std::string& first, const std::string& second);
bool is_version_less(const std::string& first, const std::string& second);

}  // namespace util
}  // namespace base
