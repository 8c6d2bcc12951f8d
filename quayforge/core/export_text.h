#pragma once

#include <cstdint>
#include <string>

#include "base/util/host_text.h"

namespace quayforge {

// A text for the host: a new array it frees with quayforge_free, or null for an empty text
// (the length is then 0).
inline char* export_text(const std::string& text, int32_t* length) {
    char* buffer = nullptr;
    if (base::util::string_cpy(text, &buffer, length) != 0) return nullptr;
    return buffer;
}

// Host texts are logged by name only when present; a null one reads "null".
inline const char* log_text(const char* text) { return text == nullptr ? "null" : text; }

}  // namespace quayforge
