#include "base/util/url_encoding.h"

namespace base {
namespace util {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool is_ascii_alnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void append_escaped(std::string& out, unsigned char c) {
    out.push_back('%');
    out.push_back(kHexDigits[c >> 4]);
    out.push_back(kHexDigits[c & 0x0F]);
}

}  // namespace

std::string bin_to_str(const unsigned char* data, int len) {
    std::string out;
    if (!data || len < 1) {
        return out;
    }
    out.resize(static_cast<size_t>(len) * 2);
    for (int i = 0; i < len; ++i) {
        out[2 * i] = kHexDigits[data[i] >> 4];
        out[2 * i + 1] = kHexDigits[data[i] & 0x0F];
    }
    return out;
}

std::string url_encode(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (is_ascii_alnum(c)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        append_escaped(out, c);
        // A double-byte character is escaped whole, its trail byte included.
        if (c >= 0x82 && c <= 0xFD && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next > 0x41) {
                append_escaped(out, next);
                ++i;
            }
        }
    }
    return out;
}

unsigned char from_hex(unsigned char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
    return 0;
}

std::string url_decode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size()) {
            const auto high = from_hex(static_cast<unsigned char>(text[i + 1]));
            const auto low = from_hex(static_cast<unsigned char>(text[i + 2]));
            out.push_back(static_cast<char>((high << 4) | low));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace util
}  // namespace base
