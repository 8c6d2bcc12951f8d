#include "base/database/fts5_mars_tokenizer.h"

#include <cstring>

#include <sqlite3.h>

namespace base {
namespace database {

namespace {

inline bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Hands one token to FTS5 through a private copy; short tokens use the stack.
int emit(void* context, Fts5TokenCallback callback, const char* text, int start, int end, bool lower) {
    const int n = end - start;
    char local[64];
    char* buffer = local;
    if (n >= static_cast<int>(sizeof local)) {
        buffer = static_cast<char*>(sqlite3_malloc(n + 1));
        if (buffer == nullptr) {
            return SQLITE_NOMEM;
        }
    }
    for (int i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[start + i]);
        if (lower && c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c + ('a' - 'A'));
        }
        buffer[i] = static_cast<char>(c);
    }
    buffer[n] = '\0';
    callback(context, 0, buffer, n, start, end);
    if (buffer != local) {
        sqlite3_free(buffer);
    }
    return SQLITE_OK;
}

struct Placeholder {
    int unused;
};

}  // namespace

int getType(unsigned char c) {
    if (c >= '0' && c <= '9') return 0;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 1;
    if (c >= 0xC0 && c <= 0xDF) return 2;
    if (c >= 0xE0 && c <= 0xEF) return 3;
    if (c >= 0xF0 && c <= 0xF7) return 4;
    if ((c >= 0xF8 && c <= 0xFB) || c == 0xFE || c == 0xFF) return 5;
    if (c == 0xFC || c == 0xFD) return 6;
    return -1;
}

int fts5_isdigit(unsigned char c) { return (c >= '0' && c <= '9') ? 1 : 0; }

int getUtf8CharByteCount(unsigned char c) {
    if (c <= 0x7F) return 1;
    if (c <= 0xBF) return 0;
    if (c <= 0xDF) return 2;
    if (c <= 0xEF) return 3;
    if (c <= 0xF7) return 4;
    if (c == 0xFC || c == 0xFD) return 6;
    return 5;
}

int getUtf8CharCount(const char* text, int start, int end) {
    if (text == nullptr || start >= end) return 0;
    int count = 0;
    int i = start;
    while (i < end) {
        const int step = getUtf8CharByteCount(static_cast<unsigned char>(text[i]));
        i += step > 0 ? step : 1;
        ++count;
    }
    return count;
}

char* substring(const char* text, int position, int length, int byte_class) {
    if (text == nullptr || position < 0 || length < 0) return nullptr;
    const int total = static_cast<int>(std::strlen(text));
    if (position >= total) return nullptr;
    const int n = (length < total - position) ? length : total - position;
    char* out = static_cast<char*>(sqlite3_malloc(n + 1));
    if (out == nullptr) return nullptr;
    for (int i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[position + i]);
        if (byte_class == 1 && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
        out[i] = static_cast<char>(c);
    }
    out[n] = '\0';
    return out;
}

// A NUL ends the text like its length does; a multi-byte character ends at the first byte that
// is not a continuation byte, so a broken sequence never swallows the next character.
int tokenize(void* context, const char* text, int, int length, Fts5TokenCallback callback) {
    if (text == nullptr || callback == nullptr || length < 1) return SQLITE_OK;
    const void* nul = std::memchr(text, '\0', static_cast<size_t>(length));
    const int end = nul != nullptr ? static_cast<int>(static_cast<const char*>(nul) - text) : length;
    int i = 0;
    while (i < end) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int type = getType(c);
        if (type < 0) {
            ++i;
            continue;
        }
        int j = i + 1;
        if (type >= 2) {
            const int limit = (i + type < end) ? i + type : end;
            while (j < limit && is_continuation(static_cast<unsigned char>(text[j]))) ++j;
        } else {
            while (j < end && getType(static_cast<unsigned char>(text[j])) == type) ++j;
        }
        const int rc = emit(context, callback, text, i, j, type == 1);
        if (rc != SQLITE_OK) return rc;
        i = j;
    }
    return SQLITE_OK;
}

int fts5MarsCreate(void*, const char**, int, Fts5Tokenizer** out) {
    auto* p = static_cast<Placeholder*>(sqlite3_malloc(sizeof(Placeholder)));
    if (p == nullptr) {
        *out = nullptr;
        return SQLITE_NOMEM;
    }
    *out = reinterpret_cast<Fts5Tokenizer*>(p);
    return SQLITE_OK;
}

void fts5MarsDelete(Fts5Tokenizer* tokenizer) { sqlite3_free(tokenizer); }

int fts5MarsTokenize(Fts5Tokenizer*, void* context, int flags, const char* text, int length,
                     Fts5TokenCallback callback) {
    return tokenize(context, text, flags, length, callback);
}

}  // namespace database
}  // namespace base
