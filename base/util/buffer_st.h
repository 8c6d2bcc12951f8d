#pragma once

#include <cstdint>

namespace base {
namespace util {

// A growable byte buffer on the C heap, owned by the caller. The content is not
// zero-terminated; set `failed` to 0 before filling it, creation leaves it alone.
struct buffer_st {
    unsigned char* data;
    int32_t capacity;
    unsigned char* ptr;   // where the next byte goes
    int32_t count;
    char failed;          // set once growing the storage failed
};

void buffer_new(buffer_st* buffer);
// Appends one byte; on a failed growth sets `failed` and takes no further byte.
void buffer_add(buffer_st* buffer, unsigned char byte);
void buffer_delete(buffer_st* buffer);

// Makes room for `extra` more bytes at once (count + extra stays below capacity).
// Answers false, with `failed` set, when the storage cannot grow.
bool buffer_reserve(buffer_st* buffer, int64_t extra);

}  // namespace util
}  // namespace base
