#include "quayforge/filelist/filelist_processor/file_meta_fields.h"

#include <limits>

namespace filelist {
namespace meta {

bool to_int64(const std::string& text, std::int64_t& out) {
    std::size_t i = 0;
    const bool negative = !text.empty() && (text[0] == '-' || text[0] == '+') && text[i++] == '-';
    if (i == text.size()) return false;
    // Accumulated as a negative number, whose range holds the smallest value too.
    std::int64_t value = 0;
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        if (value < (lowest + digit) / 10) return false;
        value = value * 10 - digit;
    }
    if (!negative && value == lowest) return false;
    out = negative ? value : -value;
    return true;
}

bool to_int32(const std::string& text, std::int32_t& out) {
    std::int64_t wide = 0;
    if (!to_int64(text, wide) || wide < std::numeric_limits<std::int32_t>::min() ||
        wide > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    out = static_cast<std::int32_t>(wide);
    return true;
}

bool to_bool(const std::string& text, bool& out) {
    if (text == "true" || text == "1") {
        out = true;
        return true;
    }
    if (text == "false" || text == "0") {
        out = false;
        return true;
    }
    return false;
}

std::int32_t knowledge_type(std::int32_t flags) {
    if (flags & 4) return 3;
    if (flags & 2) return 1;
    return 0;
}

std::int32_t knowledge_parse_status(std::int32_t flags) {
    if ((flags & 8) && (flags & 16)) return 3;
    if (flags & 16) return 2;
    if (flags & 8) return 1;
    return 0;
}

}  // namespace meta
}  // namespace filelist
