#pragma once

#include <cstdint>

namespace base {
namespace util {

// A vertically flipped copy of packed rows (row i of the copy is row height-1-i of the
// source). `mirrored` receives a new[] buffer the caller frees, or null when the size is
// invalid (above 256 MiB, or a dimension below 1).
void image_mirror(const unsigned char* source, unsigned char*& mirrored, int32_t width, int32_t height,
                  int32_t bytes_per_pixel);

}  // namespace util
}  // namespace base
