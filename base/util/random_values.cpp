#include "base/util/random_values.h"

#include <sys/random.h>

#include <cerrno>
#include <utility>
#include <vector>

#include <openssl/rand.h>

#include "base/internal_log.h"
#include "base/platform/platform_time.h"

namespace base {
namespace util {

namespace {

constexpr uint32_t kRandMax = 2147483647u;
constexpr char kDigits[] = "0123456789";
constexpr char kLower[] = "abcdefghijklmnopqrstuvwxyz";
constexpr char kUpper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kPunctuation[] = " !#$%&'()*+,-./:;<=>?@[]^_`{|}~";

// Keys and ids must not repeat across runs, so every draw comes from the system's source.
uint32_t secure_u32() {
    uint32_t value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) == 1) {
        return value;
    }
    auto* p = reinterpret_cast<unsigned char*>(&value);
    size_t got = 0;
    while (got < sizeof value) {
        const ssize_t n = getrandom(p + got, sizeof value - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    return value;
}

// Uniform in [0, bound) without modulo bias.
uint32_t secure_below(uint32_t bound) {
    const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
    uint32_t value;
    do {
        value = secure_u32();
    } while (value >= limit);
    return value % bound;
}

uint32_t secure_rand31() { return secure_u32() & kRandMax; }

}  // namespace

std::string generate_rand_key(int length) {
    std::vector<char> key;
    key.push_back(kDigits[secure_below(10)]);
    key.push_back(kLower[secure_below(26)]);
    key.push_back(kUpper[secure_below(26)]);
    key.push_back(kPunctuation[secure_below(31)]);
    while (static_cast<int>(key.size()) < length) {
        const uint32_t h = secure_below(94);
        if (h == 2 || h == 60) {  // no double quote, no backslash
            continue;
        }
        key.push_back(static_cast<char>(h + 32));
    }
    for (size_t i = key.size() - 1; i > 0; --i) {
        std::swap(key[i], key[secure_below(static_cast<uint32_t>(i + 1))]);
    }
    BASE_CHECK(static_cast<int>(key.size()) == length);
    return std::string(key.begin(), key.end());
}

int64_t generate_random_id() {
    const int64_t now = base::platform::get_now_milliseconds_time();
    const int64_t tick = base::platform::get_tick_count();
    const auto time_part = static_cast<int64_t>(static_cast<uint64_t>(now) << 20);
    const auto tick_part = static_cast<int64_t>((static_cast<uint64_t>(tick) << 16) & 0xF0000);
    return time_part | tick_part | static_cast<int64_t>(secure_rand31());
}

int64_t get_range_rand(int64_t a, int64_t b) {
    const double span = static_cast<double>(b - a) * static_cast<double>(secure_rand31()) / 2147483647.0;
    return a + 1 + static_cast<int64_t>(span);
}

}  // namespace util
}  // namespace base
