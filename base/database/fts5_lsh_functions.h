#pragma once

// The "lshcode" tokenizer (hash codes separated by "#") and the "lshsearch" ranking function.

#include "base/database/fts5_mars_tokenizer.h"

struct Fts5Context;
struct Fts5ExtensionApi;
struct sqlite3_context;
struct sqlite3_value;

namespace base {
namespace database {

BASE_FTS_EXPORT int fts5LshcodeCreate(void* user_data, const char** args, int arg_count, Fts5Tokenizer** out);
BASE_FTS_EXPORT void fts5LshcodeDelete(Fts5Tokenizer* tokenizer);
BASE_FTS_EXPORT int fts5LshcodeTokenize(Fts5Tokenizer* tokenizer, void* context, int flags, const char* text,
                                        int length, Fts5TokenCallback callback);
BASE_FTS_EXPORT int lsh_tokenize(void* context, const char* text, int flags, int length,
                                 Fts5TokenCallback callback);

// Reads the ','-separated numbers of text[0, length) into values. Answers their count, or -1
// when the list holds more than capacity numbers (nothing past the capacity is written).
BASE_FTS_EXPORT int getNumberFromString(const char* text, int length, double* values, int capacity);
// 1 - S*S/4 with S the squared distance; 0.0 for missing or unequal vectors.
BASE_FTS_EXPORT double calCos(const double* a, int a_count, const double* b, int b_count);

// SQL: lshsearch(table, query_vector [, column [, min_hits [, capacity]]]).
BASE_FTS_EXPORT void sqlite3Fts5LSHSearchFunction(const Fts5ExtensionApi* api, Fts5Context* fts,
                                                  sqlite3_context* result, int argc, sqlite3_value** argv);

}  // namespace database
}  // namespace base
