#include "base/util/inet_address.h"

#include <cstring>

namespace base {
namespace util {

namespace {
constexpr int kIpv4Bytes = 4;
constexpr int kIpv6Bytes = 16;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

int curl_inet_pton4(const char* text, unsigned char* out) {
    if (!text || !out) {
        return 0;
    }
    unsigned char bytes[kIpv4Bytes] = {};
    int octets = 0;
    bool saw_digit = false;
    unsigned value = 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            if (saw_digit && value == 0) return 0;  // no leading zero
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 255) return 0;
            if (!saw_digit) {
                if (++octets > kIpv4Bytes) return 0;
                saw_digit = true;
            }
            bytes[octets - 1] = static_cast<unsigned char>(value);
        } else if (c == '.' && saw_digit) {
            if (octets == kIpv4Bytes) return 0;
            saw_digit = false;
            value = 0;
        } else {
            return 0;
        }
    }
    if (octets < kIpv4Bytes || !saw_digit) {
        return 0;
    }
    std::memcpy(out, bytes, kIpv4Bytes);
    return 1;
}

int curl_inet_pton6(const char* text, unsigned char* out) {
    if (!text || !out) {
        return 0;
    }
    unsigned char bytes[kIpv6Bytes] = {};
    unsigned char* tp = bytes;
    unsigned char* const end = bytes + kIpv6Bytes;
    unsigned char* colon_at = nullptr;
    const char* p = text;
    if (*p == ':' && *++p != ':') {
        return 0;  // a leading ":" only as part of "::"
    }
    const char* group_start = p;
    bool saw_digit = false;
    unsigned value = 0;
    int digits = 0;
    for (; *p; ++p) {
        const char c = *p;
        const int h = hex_value(c);
        if (h >= 0) {
            if (++digits > 4) return 0;
            value = (value << 4) | static_cast<unsigned>(h);
            saw_digit = true;
            continue;
        }
        if (c == ':') {
            group_start = p + 1;
            if (!saw_digit) {
                if (colon_at) return 0;  // a second "::"
                colon_at = tp;
                continue;
            }
            if (*(p + 1) == '\0') return 0;  // a trailing single ":"
            if (tp + 2 > end) return 0;
            *tp++ = static_cast<unsigned char>(value >> 8);
            *tp++ = static_cast<unsigned char>(value);
            saw_digit = false;
            value = 0;
            digits = 0;
            continue;
        }
        if (c == '.' && tp + kIpv4Bytes <= end && curl_inet_pton4(group_start, tp) > 0) {
            tp += kIpv4Bytes;
            saw_digit = false;
            break;  // the IPv4 tail ends the text
        }
        return 0;
    }
    if (saw_digit) {
        if (tp + 2 > end) return 0;
        *tp++ = static_cast<unsigned char>(value >> 8);
        *tp++ = static_cast<unsigned char>(value);
    }
    if (colon_at) {
        // Move the groups after "::" to the end; "::" must stand for at least one group.
        const long tail = tp - colon_at;
        if (tp == end) return 0;
        for (long i = 1; i <= tail; ++i) {
            end[-i] = colon_at[tail - i];
            colon_at[tail - i] = 0;
        }
        tp = end;
    }
    if (tp != end) {
        return 0;
    }
    std::memcpy(out, bytes, kIpv6Bytes);
    return 1;
}

bool curl_is_ipv6(const std::string& text) {
    unsigned char buffer[kIpv6Bytes];
    return !text.empty() && curl_inet_pton6(text.c_str(), buffer) == 1;
}

bool curl_is_ip(const std::string& text) {
    unsigned char buffer[kIpv6Bytes];
    if (text.empty()) {
        return false;
    }
    return curl_inet_pton4(text.c_str(), buffer) == 1 || curl_inet_pton6(text.c_str(), buffer) == 1;
}

}  // namespace util
}  // namespace base
