#pragma once

// The "mars" full-text tokenizer: runs of ASCII letters (lower-cased), runs of digits, and every
// multi-byte UTF-8 character on its own. Registered on every connection by SqliteConnection.

struct Fts5Tokenizer;

#define BASE_FTS_EXPORT __attribute__((visibility("default")))

namespace base {
namespace database {

using Fts5TokenCallback = int (*)(void* context, int token_flags, const char* token, int token_length,
                                  int start, int end);

BASE_FTS_EXPORT int fts5MarsCreate(void* user_data, const char** args, int arg_count, Fts5Tokenizer** out);
BASE_FTS_EXPORT void fts5MarsDelete(Fts5Tokenizer* tokenizer);
BASE_FTS_EXPORT int fts5MarsTokenize(Fts5Tokenizer* tokenizer, void* context, int flags, const char* text,
                                     int length, Fts5TokenCallback callback);

// The "mars" rule over text[0, length), ending early at a NUL byte. 0, or 7 when a token
// buffer cannot be allocated.
BASE_FTS_EXPORT int tokenize(void* context, const char* text, int flags, int length, Fts5TokenCallback callback);
// A new copy (SQLite allocator) of at most length bytes from position; class 1 lower-cases A-Z.
BASE_FTS_EXPORT char* substring(const char* text, int position, int length, int byte_class);
// Byte class: 0 digit, 1 ASCII letter, 2..6 UTF-8 lead byte of that many bytes, -1 separator.
BASE_FTS_EXPORT int getType(unsigned char byte);
BASE_FTS_EXPORT int fts5_isdigit(unsigned char byte);
// Bytes announced by a lead byte; 0 for a continuation byte.
BASE_FTS_EXPORT int getUtf8CharByteCount(unsigned char lead);
BASE_FTS_EXPORT int getUtf8CharCount(const char* text, int start, int end);

}  // namespace database
}  // namespace base
