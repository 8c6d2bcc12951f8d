#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/browser_code.h"

namespace base {
namespace util {

// The elements of a JSON array text appended to the list: 0, or 7 for a null or empty text
// (assertion line), a text that is not a JSON array, or (numbers) an element that is empty
// or not a number ("parse ids exception[...]"). A leading "-" is read and negated, as the
// host's texts have always been read.
[[nodiscard]] BrowserCode convert_ids(const char* text, std::vector<std::uint32_t>& ids);
[[nodiscard]] BrowserCode convert_ids(const char* text, std::vector<std::string>& ids);

}  // namespace util
}  // namespace base
