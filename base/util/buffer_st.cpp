#include "base/util/buffer_st.h"

#include <cstdlib>

namespace base {
namespace util {

namespace {
constexpr int32_t kBufferStep = 512;
}

void buffer_new(buffer_st* buffer) {
    buffer->data = static_cast<unsigned char*>(std::malloc(kBufferStep));
    buffer->capacity = buffer->data ? kBufferStep : 0;
    if (buffer->data) {
        buffer->data[0] = 0;
    }
    buffer->ptr = buffer->data;
    buffer->count = 0;
}

bool buffer_reserve(buffer_st* buffer, int64_t extra) {
    if (buffer->failed) {
        return false;
    }
    const int64_t wanted = static_cast<int64_t>(buffer->count) + extra;
    if (wanted < buffer->capacity) {
        return true;
    }
    const int64_t size = wanted + kBufferStep;
    if (size > INT32_MAX) {
        buffer->failed = 1;
        return false;
    }
    auto* grown = static_cast<unsigned char*>(std::realloc(buffer->data, static_cast<size_t>(size)));
    if (!grown) {
        buffer->failed = 1;
        return false;
    }
    buffer->data = grown;
    buffer->capacity = static_cast<int32_t>(size);
    buffer->ptr = buffer->data + buffer->count;
    return true;
}

void buffer_add(buffer_st* buffer, unsigned char byte) {
    if (buffer->failed || !buffer->data) {
        buffer->failed = 1;
        return;
    }
    *buffer->ptr++ = byte;
    ++buffer->count;
    if (buffer->count >= buffer->capacity) {
        buffer_reserve(buffer, 0);
    }
}

void buffer_delete(buffer_st* buffer) {
    std::free(buffer->data);
    buffer->data = nullptr;
    buffer->capacity = 0;
    buffer->ptr = nullptr;
    buffer->count = 0;
}

}  // namespace util
}  // namespace base
