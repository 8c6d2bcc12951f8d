#include "base/util/rc4_cipher.h"

#include <cstdint>
#include <utility>

#include "base/internal_log.h"
#include "base/platform/text_conversion.h"
#include "base/util/digest.h"

namespace base {
namespace util {

namespace {

// Our own RC4: OpenSSL 3 keeps it in the legacy provider, which may be missing.
class Rc4Stream {
public:
    explicit Rc4Stream(const std::string& key) {
        for (int k = 0; k < 256; ++k) {
            _s[k] = static_cast<uint8_t>(k);
        }
        uint8_t j = 0;
        for (int k = 0; k < 256; ++k) {
            j = static_cast<uint8_t>(j + _s[k] + static_cast<uint8_t>(key[k % key.size()]));
            std::swap(_s[k], _s[j]);
        }
    }

    void apply(std::string& data) {
        for (char& c : data) {
            _i = static_cast<uint8_t>(_i + 1);
            _j = static_cast<uint8_t>(_j + _s[_i]);
            std::swap(_s[_i], _s[_j]);
            c = static_cast<char>(static_cast<uint8_t>(c) ^ _s[static_cast<uint8_t>(_s[_i] + _s[_j])]);
        }
    }

private:
    uint8_t _s[256];
    uint8_t _i = 0;
    uint8_t _j = 0;
};

bool is_utf16le_text(const std::string& bytes) {
    return bytes.size() >= 2 && bytes.size() % 2 == 0 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
           static_cast<uint8_t>(bytes[1]) == 0xFE;
}

std::string utf16le_to_utf8(const std::string& bytes) {
    std::wstring wide;
    wide.reserve(bytes.size() / 2);
    for (size_t k = 2; k + 1 < bytes.size(); k += 2) {
        const uint32_t unit = static_cast<uint8_t>(bytes[k]) | (uint32_t{static_cast<uint8_t>(bytes[k + 1])} << 8);
        if (unit >= 0xD800 && unit <= 0xDBFF && k + 3 < bytes.size()) {
            const uint32_t low = static_cast<uint8_t>(bytes[k + 2]) | (uint32_t{static_cast<uint8_t>(bytes[k + 3])} << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                wide.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                k += 2;
                continue;
            }
        }
        wide.push_back(static_cast<wchar_t>(unit));
    }
    return base::platform::wstring_to_utf8string(wide);
}

}  // namespace

std::string rc4_crypt(const std::string& data, const std::string& key) {
    if (data.empty()) {
        return std::string();
    }
    if (key.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "rc4_crypt key is empty");
        return std::string();
    }
    std::string out = data;
    Rc4Stream(key).apply(out);
    return out;
}

std::string rc4_lirrabrowser_crypt(const std::string& data, const std::string& key) {
    if (data.empty()) {
        return std::string();
    }
    const std::string digest = md5_raw_key(key);
    if (digest.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "rc4_lirrabrowser_crypt key is empty");
        return std::string();
    }
    std::string out = data;
    Rc4Stream(digest).apply(out);
    return is_utf16le_text(out) ? utf16le_to_utf8(out) : out;
}

}  // namespace util
}  // namespace base
