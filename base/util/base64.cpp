#include "base/util/base64.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <new>

#include "base/internal_log.h"

namespace base {
namespace util {

namespace {
// A plain array, so encoders running during another file's static start-up can use it.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

const std::string base64_chars = kAlphabet;

namespace {

constexpr int kLineBreakEvery = 72;
constexpr signed char kInvalid = -1;
constexpr signed char kSpace = -2;
constexpr signed char kPad = -3;

struct DecodeTable {
    signed char value[256];
    DecodeTable() {
        std::memset(value, kInvalid, sizeof value);
        for (int i = 0; i < 64; ++i) {
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
        }
        for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
            value[c] = kSpace;
        }
        value[static_cast<unsigned char>('=')] = kPad;
    }
};

const DecodeTable& decode_table() {
    static const DecodeTable table;
    return table;
}

// Pairs of alphabet characters for every 12-bit value: one lookup per two characters.
struct PairTable {
    uint16_t pair[4096];
    PairTable() {
        for (int v = 0; v < 4096; ++v) {
            const unsigned char chars[2] = {static_cast<unsigned char>(kAlphabet[v >> 6]),
                                            static_cast<unsigned char>(kAlphabet[v & 0x3F])};
            std::memcpy(&pair[v], chars, 2);
        }
    }
};

const PairTable& pair_table() {
    static const PairTable table;
    return table;
}

int64_t encoded_chars(int len) { return (static_cast<int64_t>(len) + 2) / 3 * 4; }

// Line feeds inside a wrapped text of `chars` characters: after the 72nd, then every 71.
int64_t inner_line_feeds(int64_t chars) {
    return chars >= kLineBreakEvery ? (chars - kLineBreakEvery) / (kLineBreakEvery - 1) + 1 : 0;
}

// Writes the base64 characters of `data` at `out` on one line and answers the end.
unsigned char* encode_plain(unsigned char* out, const unsigned char* data, int len) {
    const uint16_t* pairs = pair_table().pair;
    int i = 0;
    for (; i + 2 < len; i += 3) {
        const uint32_t group = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        std::memcpy(out, &pairs[group >> 12], 2);
        std::memcpy(out + 2, &pairs[group & 0xFFF], 2);
        out += 4;
    }
    const int rest = len - i;
    if (rest > 0) {
        const uint32_t group = (uint32_t{data[i]} << 16) | (rest == 2 ? uint32_t{data[i + 1]} << 8 : 0);
        out[0] = static_cast<unsigned char>(kAlphabet[group >> 18]);
        out[1] = static_cast<unsigned char>(kAlphabet[(group >> 12) & 0x3F]);
        out[2] = static_cast<unsigned char>(rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=');
        out[3] = '=';
        out += 4;
    }
    return out;
}

// The same characters with a line feed after the 72nd and then after every 71 more (the
// line feed counts as a character). Encodes in chunks and copies them out line by line.
unsigned char* encode_wrapped(unsigned char* out, const unsigned char* data, int len) {
    constexpr int kChunkBytes = 3 * 1024;  // whole groups: only the last chunk is padded
    unsigned char chunk[kChunkBytes / 3 * 4];
    size_t until_break = kLineBreakEvery;
    for (int i = 0; i < len; i += kChunkBytes) {
        const int take = std::min(len - i, kChunkBytes);
        const size_t count = static_cast<size_t>(encode_plain(chunk, data + i, take) - chunk);
        for (size_t pos = 0; pos < count;) {
            const size_t span = std::min(count - pos, until_break);
            std::memcpy(out, chunk + pos, span);
            out += span;
            pos += span;
            until_break -= span;
            if (until_break == 0) {
                *out++ = '\n';
                until_break = kLineBreakEvery - 1;
            }
        }
    }
    return out;
}

void encode_into(buffer_st* buffer, const unsigned char* data, int len, bool wrap) {
    buffer_new(buffer);
    if (!buffer->data) {
        buffer->failed = 1;
        return;
    }
    if (len < 0 || (len > 0 && !data)) {
        len = 0;
    }
    const int64_t chars = encoded_chars(len);
    if (!buffer_reserve(buffer, chars + (wrap ? inner_line_feeds(chars) + 1 : 0))) {
        return;
    }
    unsigned char* end = wrap ? encode_wrapped(buffer->ptr, data, len) : encode_plain(buffer->ptr, data, len);
    if (wrap) {
        *end++ = '\n';
    }
    buffer->count += static_cast<int32_t>(end - buffer->ptr);
    buffer->ptr = end;
}

// Decodes leniently into `out`, which has room for len / 4 * 3 + 3 bytes; answers the end.
unsigned char* decode_raw(unsigned char* out, const char* text, int len) {
    const signed char* table = decode_table().value;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    unsigned char quad[4];
    bool padded[4];
    int gathered = 0;
    int i = 0;
    while (i < len) {
        // Whole groups of four alphabet characters take the short road.
        if (gathered == 0) {
            while (i + 4 <= len) {
                const signed char a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
                if ((a | b | c | d) < 0) break;
                const uint32_t group = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
                out[0] = static_cast<unsigned char>(group >> 16);
                out[1] = static_cast<unsigned char>(group >> 8);
                out[2] = static_cast<unsigned char>(group);
                out += 3;
                i += 4;
            }
            if (i >= len) break;
        }
        const signed char v = table[in[i++]];
        if (v == kSpace || v == kInvalid) {
            continue;
        }
        padded[gathered] = (v == kPad);
        quad[gathered] = (v == kPad) ? 0 : static_cast<unsigned char>(v);
        if (++gathered < 4) {
            continue;
        }
        gathered = 0;
        const int produced = padded[2] ? 1 : (padded[3] ? 2 : 3);
        const unsigned char bytes[3] = {
            static_cast<unsigned char>((quad[0] << 2) | (quad[1] >> 4)),
            static_cast<unsigned char>((quad[1] << 4) | (quad[2] >> 2)),
            static_cast<unsigned char>((quad[2] << 6) | quad[3]),
        };
        for (int b = 0; b < produced; ++b) {
            *out++ = bytes[b];
        }
        if (produced < 3) {
            break;  // a padded group ends the text
        }
    }
    return out;
}

int64_t decoded_room(int len) { return static_cast<int64_t>(len) / 4 * 3 + 3; }

}  // namespace

void base64_encode(buffer_st* buffer, const unsigned char* data, int len) {
    encode_into(buffer, data, len, true);
}

void base64_encode_no_cr(buffer_st* buffer, const unsigned char* data, int len) {
    encode_into(buffer, data, len, false);
}

// The string forms write straight into the caller's array: the same text as the buffer
// forms without a second copy.
char* base64_encode(const unsigned char* data, int len) {
    if (len < 1 || !data) {
        return nullptr;
    }
    const int64_t chars = encoded_chars(len);
    const int64_t size = chars + inner_line_feeds(chars);  // the final line feed is left out
    char* text = new (std::nothrow) char[static_cast<size_t>(size) + 1];
    if (!text) {
        return nullptr;
    }
    unsigned char* end = encode_wrapped(reinterpret_cast<unsigned char*>(text), data, len);
    *end = 0;
    return text;
}

char* base64_encode_no_cr(const unsigned char* data, int len) {
    if (len <= 0 || !data) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "base64_encode_no_cr len is 0");
        return nullptr;
    }
    char* text = new (std::nothrow) char[static_cast<size_t>(encoded_chars(len)) + 1];
    if (!text) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "base64_encode_no_cr error: %s", "out of memory");
        return nullptr;
    }
    unsigned char* end = encode_plain(reinterpret_cast<unsigned char*>(text), data, len);
    *end = 0;
    return text;
}

void base64_decode(buffer_st* buffer, const char* text, int len) {
    buffer_new(buffer);
    if (!buffer->data) {
        buffer->failed = 1;
        return;
    }
    if (len <= 0 || !text || !buffer_reserve(buffer, decoded_room(len))) {
        return;
    }
    unsigned char* end = decode_raw(buffer->ptr, text, len);
    buffer->count += static_cast<int32_t>(end - buffer->ptr);
    buffer->ptr = end;
}

unsigned char* base64_decode(const char* text, int len, int* out_len) {
    if (len < 1 || !text) {
        return nullptr;
    }
    auto* bytes = new (std::nothrow) unsigned char[static_cast<size_t>(decoded_room(len)) + 1];
    if (!bytes) {
        return nullptr;
    }
    unsigned char* end = decode_raw(bytes, text, len);
    *end = 0;
    if (out_len) {
        *out_len = static_cast<int>(end - bytes);
    }
    return bytes;
}

std::string base64_decode_nopadding(const std::string& text) {
    std::string out;
    if (text.empty()) {
        return out;
    }
    const signed char* table = decode_table().value;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int gathered = 0;
    for (unsigned char c : text) {
        const signed char v = table[c];
        if (v < 0) {
            break;
        }
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++gathered == 4) {
            out.push_back(static_cast<char>(group >> 16));
            out.push_back(static_cast<char>(group >> 8));
            out.push_back(static_cast<char>(group));
            group = 0;
            gathered = 0;
        }
    }
    if (gathered == 2) {
        out.push_back(static_cast<char>(group >> 4));
    } else if (gathered == 3) {
        out.push_back(static_cast<char>(group >> 10));
        out.push_back(static_cast<char>(group >> 2));
    }
    return out;
}

}  // namespace util
}  // namespace base
