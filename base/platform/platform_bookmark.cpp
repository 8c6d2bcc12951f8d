#include "base/platform/platform_bookmark.h"

#include <cstring>

#include <boost/filesystem.hpp>

#include "base/internal_log.h"

namespace base {
namespace platform {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode(const std::string& data) {
    std::string out;
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                           static_cast<unsigned char>(data[i + 2]);
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
    }
    if (i + 1 == data.size()) {
        const unsigned v = static_cast<unsigned char>(data[i]) << 16;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == data.size()) {
        const unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8);
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
    }
    return out;
}

// Strict: whole quartets, padding only at the end.
bool decode(const std::string& text, std::string& out) {
    if (text.empty() || text.size() % 4 != 0) {
        return false;
    }
    out.clear();
    for (size_t i = 0; i < text.size(); i += 4) {
        unsigned v = 0;
        int pad = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            const char* at = c == '\0' ? nullptr : std::strchr(kAlphabet, c);
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++pad;
                v <<= 6;
                continue;
            }
            if (at == nullptr || pad > 0) {
                return false;
            }
            v = (v << 6) | static_cast<unsigned>(at - kAlphabet);
        }
        out.push_back(static_cast<char>(v >> 16));
        if (pad < 2) out.push_back(static_cast<char>((v >> 8) & 0xff));
        if (pad < 1) out.push_back(static_cast<char>(v & 0xff));
    }
    return true;
}

std::string file_url(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    return out;
}

}  // namespace

std::string create_accessing_security_scoped_resource(const std::string& path) {
    if (!BASE_CHECK(!path.empty())) {
        return std::string();
    }
    boost::system::error_code ec;
    const auto absolute = boost::filesystem::absolute(path, boost::filesystem::current_path(ec));
    if (!boost::filesystem::exists(absolute, ec)) {
        return std::string();
    }
    return encode(absolute.lexically_normal().string());
}

std::string start_accessing_security_scoped_resource(std::string bookmark) {
    std::string path;
    if (!BASE_CHECK(!bookmark.empty() && decode(bookmark, path))) {
        return std::string();
    }
    boost::system::error_code ec;
    if (!BASE_CHECK(!path.empty() && path[0] == '/' && boost::filesystem::exists(path, ec))) {
        return std::string();
    }
    return file_url(path);
}

bool stop_accessing_security_scoped_resource(std::string url) {
    return BASE_CHECK(url.compare(0, 8, "file:///") == 0);
}

}  // namespace platform
}  // namespace base
