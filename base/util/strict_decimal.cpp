#include "base/util/strict_decimal.h"

#include <limits>

namespace base {
namespace util {

namespace {

// Splits sign and magnitude; false when the text is not sign + digits or the magnitude
// passes `limit`.
bool read_magnitude(const std::string& text, uint64_t limit, bool& negative, uint64_t& magnitude,
                    std::string& error) {
    size_t pos = 0;
    negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        pos = 1;
    }
    if (pos == text.size()) {
        error = "not a decimal number: no digits";
        return false;
    }
    magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') {
            error = "not a decimal number: unexpected character";
            return false;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10) {
            error = "decimal number out of range";
            return false;
        }
        magnitude = magnitude * 10 + digit;
    }
    return true;
}

template <typename T>
bool parse_signed(const std::string& text, T& value, std::string& error) {
    const uint64_t max = static_cast<uint64_t>(std::numeric_limits<T>::max());
    bool negative = false;
    uint64_t magnitude = 0;
    if (!read_magnitude(text, max + 1, negative, magnitude, error)) {
        return false;
    }
    if (!negative && magnitude > max) {
        error = "decimal number out of range";
        return false;
    }
    value = negative ? static_cast<T>(0 - magnitude) : static_cast<T>(magnitude);
    return true;
}

}  // namespace

bool parse_strict_decimal(const std::string& text, int32_t& value, std::string& error) {
    return parse_signed(text, value, error);
}

bool parse_strict_decimal(const std::string& text, int64_t& value, std::string& error) {
    return parse_signed(text, value, error);
}

bool parse_strict_decimal(const std::string& text, uint64_t& value, std::string& error) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!read_magnitude(text, std::numeric_limits<uint64_t>::max(), negative, magnitude, error)) {
        return false;
    }
    value = negative ? 0 - magnitude : magnitude;
    return true;
}

}  // namespace util
}  // namespace base
