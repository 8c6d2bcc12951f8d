#include "halvard/src/encoding.h"

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <stdexcept>

namespace halvard {
namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int alphabet_index(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Two output characters per 12 input bits, from one table of 4096 character pairs.
const uint16_t* base64_pairs() {
    static const auto table = [] {
        static uint16_t pairs[4096];
        for (int i = 0; i < 4096; ++i) {
            const char pair[2] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
            std::memcpy(&pairs[i], pair, 2);
        }
        return pairs;
    }();
    return table;
}

#if defined(__x86_64__)
// 12 input bytes to 16 characters per step with SSSE3 byte shuffles; reads 16 bytes, so
// it stops while 16 remain. Answers how many input bytes it consumed.
__attribute__((target("ssse3"))) size_t base64_encode_ssse3(const uint8_t* p, size_t size, char* out) {
    const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
    const __m128i shift_table = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                              '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62,
                                              '/' - 63, 'A', 0, 0);
    size_t i = 0;
    for (; i + 16 <= size; i += 12, out += 16) {
        __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        in = _mm_shuffle_epi8(in, spread);
        const __m128i t0 = _mm_and_si128(in, _mm_set1_epi32(0x0fc0fc00));
        const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
        const __m128i t2 = _mm_and_si128(in, _mm_set1_epi32(0x003f03f0));
        const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
        const __m128i indices = _mm_or_si128(t1, t3);
        __m128i shift = _mm_subs_epu8(indices, _mm_set1_epi8(51));
        const __m128i below_26 = _mm_cmpgt_epi8(_mm_set1_epi8(26), indices);
        shift = _mm_or_si128(shift, _mm_and_si128(below_26, _mm_set1_epi8(13)));
        shift = _mm_shuffle_epi8(shift_table, shift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(shift, indices));
    }
    return i;
}

// The same with AVX2, 24 bytes to 32 characters per step: two overlapping 16-byte loads
// (at 0 and 12) fill the two lanes, so it stops while 28 remain.
__attribute__((target("avx2"))) size_t base64_encode_avx2(const uint8_t* p, size_t size, char* out) {
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,
                                            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i shift_table = _mm256_setr_epi8(
        'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0, 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    size_t i = 0;
    for (; i + 28 <= size; i += 24, out += 32) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 12));
        __m256i in = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        in = _mm256_shuffle_epi8(in, spread);
        const __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00));
        const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
        const __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0));
        const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
        const __m256i indices = _mm256_or_si256(t1, t3);
        __m256i shift = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
        const __m256i below_26 = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
        shift = _mm256_or_si256(shift, _mm256_and_si256(below_26, _mm256_set1_epi8(13)));
        shift = _mm256_shuffle_epi8(shift_table, shift);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_add_epi8(shift, indices));
    }
    return i;
}
#endif

void encode_blocks(const uint8_t* p, size_t size, char* out) {
    const uint16_t* pairs = base64_pairs();
    size_t i = 0;
#if defined(__x86_64__)
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
    if (has_avx2) {
        i = base64_encode_avx2(p, size, out);
        out += i / 3 * 4;
    }
    if (has_ssse3) {
        const size_t done = base64_encode_ssse3(p + i, size - i, out);
        i += done;
        out += done / 3 * 4;
    }
#endif
    for (; i + 3 <= size; i += 3, out += 4) {
        const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        const uint16_t hi = pairs[v >> 12];
        const uint16_t lo = pairs[v & 0xFFF];
        std::memcpy(out, &hi, 2);
        std::memcpy(out + 2, &lo, 2);
    }
    const size_t rest = size - i;
    if (rest > 0) {
        uint32_t v = uint32_t(p[i]) << 16;
        if (rest == 2) v |= uint32_t(p[i + 1]) << 8;
        out[0] = kAlphabet[(v >> 18) & 63];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out[3] = '=';
    }
}

}  // namespace

void base64_encode_to(const uint8_t* bytes, size_t size, char* out) {
    encode_blocks(bytes, size, out);
}

std::string base64_encode(const std::string& bytes) {
    std::string out((bytes.size() + 2) / 3 * 4, '\0');
    base64_encode_to(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &out[0]);
    return out;
}

std::string base64_decode(const std::string& text) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = alphabet_index(c);
        if (v < 0) break;
        bits = (bits << 6) | uint32_t(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += char((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string to_hex_string(const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

void parse_hex_string(const std::string& text, uint8_t* buffer, size_t capacity) {
    if (text.size() % 2 != 0) {
        throw std::invalid_argument("Hex string must have an even number of characters.");
    }
    // A reply may carry a longer value than its field holds; refuse it rather than
    // write past the field.
    if (text.size() / 2 > capacity) {
        throw std::invalid_argument("Hex string longer than its field: " + std::to_string(text.size()) +
                                    " characters for " + std::to_string(capacity) + " bytes");
    }
    for (size_t i = 0; i < text.size(); i += 2) {
        buffer[i / 2] = static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16) & 0xFF);
    }
}

}  // namespace halvard
