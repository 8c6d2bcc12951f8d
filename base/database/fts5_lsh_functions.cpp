#include "base/database/fts5_lsh_functions.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace base {
namespace database {

namespace {

struct Placeholder {
    int unused;
};

constexpr int kDefaultColumn = 1;
constexpr int kDefaultMinHits = 6;
constexpr int kDefaultCapacity = 256;

// A present but empty argument keeps the default.
int int_argument(int argc, sqlite3_value** argv, int index, int fallback) {
    if (index >= argc || argv[index] == nullptr) return fallback;
    if (sqlite3_value_type(argv[index]) == SQLITE_NULL) return fallback;
    if (sqlite3_value_type(argv[index]) == SQLITE_TEXT && sqlite3_value_bytes(argv[index]) == 0) return fallback;
    return sqlite3_value_int(argv[index]);
}

}  // namespace

int lsh_tokenize(void* context, const char* text, int, int length, Fts5TokenCallback callback) {
    if (text == nullptr || length < 1 || callback == nullptr) return SQLITE_OK;
    int start = 0;
    for (int i = 0; i <= length; ++i) {
        if (i == length || text[i] == '#') {
            if (i > start) callback(context, 0, text + start, i - start, start, i);
            start = i + 1;
        }
    }
    return SQLITE_OK;
}

int fts5LshcodeCreate(void*, const char**, int, Fts5Tokenizer** out) {
    auto* p = static_cast<Placeholder*>(sqlite3_malloc(sizeof(Placeholder)));
    if (p == nullptr) {
        *out = nullptr;
        return SQLITE_NOMEM;
    }
    *out = reinterpret_cast<Fts5Tokenizer*>(p);
    return SQLITE_OK;
}

void fts5LshcodeDelete(Fts5Tokenizer* tokenizer) { sqlite3_free(tokenizer); }

int fts5LshcodeTokenize(Fts5Tokenizer*, void* context, int flags, const char* text, int length,
                        Fts5TokenCallback callback) {
    return lsh_tokenize(context, text, flags, length, callback);
}

int getNumberFromString(const char* text, int length, double* values, int capacity) {
    if (text == nullptr || length < 1 || values == nullptr) return 0;
    int count = 0;
    int start = 0;
    std::string field;
    for (int i = 0; i <= length; ++i) {
        if (i < length && text[i] != ',') continue;
        if (i > start) {
            if (count >= capacity) return -1;
            field.assign(text + start, static_cast<size_t>(i - start));
            values[count++] = std::atof(field.c_str());
        }
        start = i + 1;
    }
    return count;
}

double calCos(const double* a, int a_count, const double* b, int b_count) {
    if (a == nullptr || b == nullptr || a_count < 1 || b_count < 1 || a_count != b_count) return 0.0;
    double s = 0.0;
    for (int i = 0; i < a_count; ++i) {
        const double d = a[i] - b[i];
        s += d * d;
    }
    return 1.0 - s * s / 4.0;
}

// Unusable input of any kind scores 0.0; a vector longer than the capacity too.
void sqlite3Fts5LSHSearchFunction(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result,
                                  int argc, sqlite3_value** argv) {
    if (api == nullptr) return;
    int hits = 0;
    if (api->xInstCount(fts, &hits) != SQLITE_OK) hits = 0;
    if (argv == nullptr || argc < 1) return;
    const int column = int_argument(argc, argv, 1, kDefaultColumn);
    const int min_hits = int_argument(argc, argv, 2, kDefaultMinHits);
    const int capacity = int_argument(argc, argv, 3, kDefaultCapacity);

    double score = 0.0;
    const char* stored = nullptr;
    int stored_length = 0;
    const auto* query = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int query_length = sqlite3_value_bytes(argv[0]);
    if (hits >= min_hits && capacity > 0 && api->xColumnText(fts, column, &stored, &stored_length) == SQLITE_OK &&
        query != nullptr && query_length > 0 && stored != nullptr && stored_length >= 3) {
        std::vector<double> q(static_cast<size_t>(capacity));
        std::vector<double> c(static_cast<size_t>(capacity));
        const int nq = getNumberFromString(query, query_length, q.data(), capacity);
        const int nc = getNumberFromString(stored + 1, stored_length - 1, c.data(), capacity);
        if (nq > 0 && nq == nc) score = calCos(q.data(), nq, c.data(), nc);
    }
    sqlite3_result_double(result, score);
}

}  // namespace database
}  // namespace base
