#include "base/util/device_id.h"

#include <cstdio>
#include <mutex>

#include <openssl/rand.h>
#include <zlib.h>

#include "base/internal_log.h"
#include "base/platform/create_pc_guid.h"
#include "base/util/setting_accessors.h"
#include "base/util/url_encoding.h"

namespace base {
namespace util {

namespace {

constexpr char kPrefix[] = "RIVIDI2-O_";
constexpr size_t kCodeHead = 24;

// A version-4 UUID from the system's random source, as 32 upper-case hex digits.
std::string make_device_code() {
    unsigned char bytes[16] = {};
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_device_id random source failed");
        return std::string();
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string code = bin_to_str(bytes, sizeof bytes);
    for (char& c : code) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return code;
}

// Read, make and store under one lock, so two first calls agree on one code.
std::string stored_device_code() {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::string code;
    get_app_setting_value_by_key("local_info", "pc_code", code);
    if (!code.empty()) {
        return code;
    }
    code = make_device_code();
    if (code.empty()) {
        return code;
    }
    // A code that cannot be stored is made again next time; this call still uses it.
    set_app_setting_value_by_key("local_info", "pc_code", code);
    return code;
}

}  // namespace

std::string get_device_id(bool new_scheme) {
    std::string guid;
    base::platform::CreatePCGuid::get_pc_guid(guid, new_scheme);
    std::string code(32, '0');
    if (new_scheme) {
        code = stored_device_code().substr(0, kCodeHead) + "00000000";
    }
    const std::string unsigned_id = kPrefix + code + "-" + guid;
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(unsigned_id.data()),
                            static_cast<uInt>(unsigned_id.size()));
    char crc_text[9];
    std::snprintf(crc_text, sizeof crc_text, "%08lX", static_cast<unsigned long>(crc));
    return kPrefix + code.substr(0, kCodeHead) + crc_text + "-" + guid;
}

}  // namespace util
}  // namespace base
