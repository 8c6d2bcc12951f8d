#pragma once

#include <vips/vips8>

#include <cstdint>
#include <string>
#include <vector>

#include "standins/sarrowin/sarrowin_api.h"

#define SARROWIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace sarrowin {

// Result codes of the library (0 = success).
enum : int32_t {
    kOk = 0,
    kBadArgument = -1,
    kDecodeFailed = -2,
    kEncodeFailed = -3,
    kNoMemory = -4,
    kUnsupported = -5,
    kNoPreview = 1,
};

void ensure_started();
// sequential: the pixels are read once, top to bottom (no turning), so none are kept whole.
vips::VImage load(const uint8_t* bytes, int32_t size, bool sequential = false);
int32_t type_of_loader(const vips::VImage& image, const uint8_t* bytes, int32_t size);
// Applies an EXIF orientation (1 to 8) to the pixels.
vips::VImage orient(const vips::VImage& image, int32_t orientation);
// 8-bit sRGB with 1, 3 or 4 bands (grey, RGB, RGBA), CMYK and 16-bit brought down.
vips::VImage to_display(const vips::VImage& image, bool icc);
vips::VImage frame_to_image(const _img_buf_* frame);
_img_buf_* image_to_frame(const vips::VImage& image, int32_t pix_fmt);
// Gives the frame planes for its width, height and format, rows aligned to align bytes.
int32_t allocate_planes(_img_buf_* frame, int32_t align);
int32_t bytes_per_pixel(int32_t pix_fmt);
_img_data_* make_data(const void* bytes, size_t size);
std::vector<uint8_t> srgb_profile();
// JPEG segment editing.
std::vector<uint8_t> jpeg_insert_segment(const std::vector<uint8_t>& jpeg, uint8_t marker,
                                         const std::vector<uint8_t>& payload);
std::vector<uint8_t> jpeg_remove_segments(const std::vector<uint8_t>& jpeg, uint8_t marker,
                                          const std::string& prefix);
void replace_data(_img_data_* data, const std::vector<uint8_t>& bytes);

}  // namespace sarrowin
