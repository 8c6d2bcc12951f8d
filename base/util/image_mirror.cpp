#include "base/util/image_mirror.h"

#include <cstring>
#include <new>

#include "base/internal_log.h"

namespace base {
namespace util {

namespace {
constexpr int64_t kMaxImageBytes = 256ll << 20;
}  // namespace

void image_mirror(const unsigned char* source, unsigned char*& mirrored, int32_t width, int32_t height,
                  int32_t bytes_per_pixel) {
    mirrored = nullptr;
    // Sizes in 64 bits, so a product that would wrap 32 bits is refused instead of
    // allocating a small buffer.
    const int64_t row = static_cast<int64_t>(width) * bytes_per_pixel;
    const int64_t size = row * height;
    if (width < 1 || height < 1 || bytes_per_pixel < 1 || size > kMaxImageBytes || !source) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "image_mirror, Image size is invalid: %d",
                     static_cast<int32_t>(size));
        return;
    }
    auto* buffer = new (std::nothrow) unsigned char[static_cast<size_t>(size)]();
    if (!buffer) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "image_mirror, Image size is invalid: %d", static_cast<int32_t>(size));
        return;
    }
    for (int64_t i = 0; i < height; ++i) {
        const int64_t src = (height - 1 - i) * row;
        const int64_t dst = i * row;
        if (src < 0 || dst < 0 || src + row > size || dst + row > size) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "image_mirror, Array index out of bounds: src_index = %d, dst_index = %d",
                         static_cast<int32_t>(src), static_cast<int32_t>(dst));
            delete[] buffer;
            return;
        }
        std::memcpy(buffer + dst, source + src, static_cast<size_t>(row));
    }
    mirrored = buffer;
}

}  // namespace util
}  // namespace base
