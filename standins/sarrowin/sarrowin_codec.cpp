// Frames, scaling, decoding and encoding.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "standins/sarrowin/sarrowin_internal.h"

using namespace sarrowin;
using vips::VImage;

namespace sarrowin {

int32_t allocate_planes(_img_buf_* frame, int32_t align) {
    const int32_t bpp = bytes_per_pixel(frame->pix_fmt);
    if (frame->width <= 0 || frame->height <= 0 || bpp == 0) {
        return kBadArgument;
    }
    if (align <= 0) {
        align = 1;
    }
    const int planes = frame->pix_fmt == PIX_FMT_YUV444P ? 3 : 1;
    for (int p = 0; p < planes; ++p) {
        const int32_t row = frame->width * bpp;
        const int32_t stride = (row + align - 1) / align * align;
        frame->planes[p] = static_cast<uint8_t*>(std::calloc(size_t(stride) * frame->height, 1));
        if (frame->planes[p] == nullptr) {
            return kNoMemory;
        }
        frame->stride[p] = stride;
    }
    return kOk;
}

}  // namespace sarrowin

namespace {

void free_planes(_img_buf_* frame) {
    for (auto& plane : frame->planes) {
        std::free(plane);
        plane = nullptr;
    }
}

// Output size: the oriented picture fitted into the box, never enlarged.
void fit(int32_t w, int32_t h, int32_t orientation, int32_t box_w, int32_t box_h, int32_t* ow,
         int32_t* oh) {
    if (orientation >= 5 && orientation <= 8) {
        std::swap(w, h);
    }
    *ow = w;
    *oh = h;
    if (box_w > 0 && box_h > 0 && (w > box_w || h > box_h)) {
        const double scale = std::min(double(box_w) / w, double(box_h) / h);
        *ow = std::max(1, int32_t(std::lround(w * scale)));
        *oh = std::max(1, int32_t(std::lround(h * scale)));
    }
}

VImage scale_to(const VImage& image, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0 || (w == image.width() && h == image.height())) {
        return image;
    }
    return image.resize(double(w) / image.width(),
                        VImage::option()->set("vscale", double(h) / image.height()));
}

// Decodes into the box of the parameters, oriented and in display colours. A JPEG is shrunk
// by its decoder (by 2, 4 or 8) when the box is that much smaller: no full-size decode.
VImage decode_into_box(_img_data_* src, _img_param_* param) {
    // An upright picture is read in one top-to-bottom pass; a turned one needs all its pixels.
    const bool upright = param->orientation <= 1;
    VImage image = load(src->data, src->size, upright);
    if (type_of_loader(image, src->data, src->size) == IMG_TYPE_JPEG && param->box_width > 0 &&
        param->box_height > 0) {
        const bool quarter = param->orientation >= 5 && param->orientation <= 8;
        const double w = quarter ? image.height() : image.width();
        const double h = quarter ? image.width() : image.height();
        const double factor = std::min(w / param->box_width, h / param->box_height);
        int shrink = 1;
        while (shrink < 8 && factor >= shrink * 2) {
            shrink *= 2;
        }
        if (shrink > 1) {
            vips::VOption* options = VImage::option()->set("fail", true)->set("shrink", shrink);
            if (upright) options->set("access", VIPS_ACCESS_SEQUENTIAL);
            image = VImage::new_from_buffer(src->data, size_t(src->size), "", options);
        }
    }
    const bool icc = param->src_icc != nullptr && param->dst_icc != nullptr;
    image = orient(to_display(image, icc || image.interpretation() == VIPS_INTERPRETATION_CMYK),
                   param->orientation);
    int32_t ow = 0;
    int32_t oh = 0;
    fit(image.width(), image.height(), 1, param->box_width, param->box_height, &ow, &oh);
    return scale_to(image, ow, oh);
}

int32_t native_format(const VImage& image) {
    return image.bands() == 1 ? PIX_FMT_GRAY8 : image.bands() == 3 ? PIX_FMT_RGB24 : PIX_FMT_RGBA;
}

std::vector<uint8_t> save(const VImage& image, int32_t type, int32_t quality) {
    void* buf = nullptr;
    size_t len = 0;
    const int q = quality >= 1 && quality <= 100 ? quality : 100;
    switch (type) {
        case IMG_TYPE_PNG:
            image.write_to_buffer(".png", &buf, &len);
            break;
        case IMG_TYPE_HEIC:
            image.write_to_buffer(".heic", &buf, &len, VImage::option()->set("Q", q));
            break;
        case IMG_TYPE_BMP:
            image.write_to_buffer(".bmp", &buf, &len);
            break;
        case IMG_TYPE_PPM: {
            VImage rgb = image.bands() == 4 ? image.flatten(VImage::option()->set(
                                                  "background", std::vector<double>{255, 255, 255}))
                                            : image;
            if (rgb.bands() == 1) rgb = rgb.colourspace(VIPS_INTERPRETATION_sRGB);
            rgb = rgb.cast(VIPS_FORMAT_UCHAR);
            size_t raw = 0;
            void* mem = rgb.write_to_memory(&raw);
            const std::string head = "P6\n" + std::to_string(rgb.width()) + " " +
                                     std::to_string(rgb.height()) + "\n255\n";
            std::vector<uint8_t> out(head.begin(), head.end());
            out.insert(out.end(), static_cast<uint8_t*>(mem), static_cast<uint8_t*>(mem) + raw);
            g_free(mem);
            return out;
        }
        default: {
            VImage rgb = image.bands() == 4 ? image.flatten(VImage::option()->set(
                                                  "background", std::vector<double>{255, 255, 255}))
                                            : image;
            rgb.write_to_buffer(".jpg", &buf, &len, VImage::option()->set("Q", q)->set("strip", true));
            break;
        }
    }
    std::vector<uint8_t> out(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + len);
    g_free(buf);
    return out;
}

}  // namespace

SARROWIN_EXPORT _img_buf_* img_buf_alloc() {
    return static_cast<_img_buf_*>(std::calloc(1, sizeof(_img_buf_)));
}

SARROWIN_EXPORT int32_t img_get_buf(_img_buf_* frame, int32_t align) {
    if (frame == nullptr) {
        return kBadArgument;
    }
    free_planes(frame);
    return allocate_planes(frame, align);
}

SARROWIN_EXPORT void* img_malloc(size_t size) { return std::malloc(size); }

SARROWIN_EXPORT void img_buf_free(_img_buf_** frame) {
    if (frame == nullptr || *frame == nullptr) {
        return;
    }
    free_planes(*frame);
    std::free(*frame);
    *frame = nullptr;
}

SARROWIN_EXPORT int32_t img_scale3(_img_buf_** frame, int32_t pix_fmt, int32_t, int32_t width,
                                   int32_t height, int32_t) {
    if (frame == nullptr || *frame == nullptr || bytes_per_pixel(pix_fmt) == 0) {
        return kBadArgument;
    }
    try {
        VImage image = scale_to(frame_to_image(*frame), width, height);
        _img_buf_* out = image_to_frame(image, pix_fmt);
        if (out == nullptr) {
            return kNoMemory;
        }
        img_buf_free(frame);
        *frame = out;
        return kOk;
    } catch (const vips::VError&) {
        return kUnsupported;
    }
}

SARROWIN_EXPORT int32_t img_scale(_img_buf_* src, _img_buf_* dst) {
    if (src == nullptr || dst == nullptr) {
        return kBadArgument;
    }
    try {
        _img_buf_* out = image_to_frame(scale_to(frame_to_image(src), dst->width, dst->height),
                                        dst->pix_fmt);
        if (out == nullptr) return kNoMemory;
        free_planes(dst);
        *dst = *out;
        std::free(out);
        return kOk;
    } catch (const vips::VError&) {
        return kUnsupported;
    }
}

SARROWIN_EXPORT int32_t img_rotate(_img_buf_** frame, int32_t orientation) {
    if (frame == nullptr || *frame == nullptr) {
        return kBadArgument;
    }
    try {
        _img_buf_* out = image_to_frame(orient(frame_to_image(*frame), orientation), (*frame)->pix_fmt);
        if (out == nullptr) return kNoMemory;
        img_buf_free(frame);
        *frame = out;
        return kOk;
    } catch (const vips::VError&) {
        return kUnsupported;
    }
}

SARROWIN_EXPORT int32_t img_buf_dup_icc(_img_buf_*, const _img_buf_*) { return kOk; }

SARROWIN_EXPORT int32_t img_overlay_rgba(_img_buf_* dst, _img_buf_* src, int32_t x, int32_t y) {
    if (dst == nullptr || src == nullptr || dst->pix_fmt != PIX_FMT_RGBA ||
        src->pix_fmt != PIX_FMT_RGBA) {
        return kBadArgument;
    }
    for (int32_t sy = 0; sy < src->height; ++sy) {
        const int32_t dy = y + sy;
        if (dy < 0 || dy >= dst->height) continue;
        for (int32_t sx = 0; sx < src->width; ++sx) {
            const int32_t dx = x + sx;
            if (dx < 0 || dx >= dst->width) continue;
            const uint8_t* s = src->planes[0] + size_t(sy) * src->stride[0] + size_t(sx) * 4;
            uint8_t* d = dst->planes[0] + size_t(dy) * dst->stride[0] + size_t(dx) * 4;
            const int a = s[3];
            for (int c = 0; c < 3; ++c) {
                d[c] = uint8_t((s[c] * a + d[c] * (255 - a) + 127) / 255);
            }
            d[3] = uint8_t(a + (d[3] * (255 - a) + 127) / 255);
        }
    }
    return kOk;
}

SARROWIN_EXPORT int32_t img_param_calc(_img_param_* param) {
    if (param == nullptr) {
        return kBadArgument;
    }
    fit(param->src_width, param->src_height, param->orientation, param->box_width,
        param->box_height, &param->out_width, &param->out_height);
    return kOk;
}

SARROWIN_EXPORT int32_t img_resize_to_frame(_img_data_* src, _image_info_t_* info,
                                            _img_buf_** frame, _img_param_* param) {
    if (src == nullptr || info == nullptr || frame == nullptr || param == nullptr) {
        return kBadArgument;
    }
    try {
        VImage image = decode_into_box(src, param);
        _img_buf_* out = image_to_frame(image, native_format(image));
        if (out == nullptr) return kNoMemory;
        *frame = out;
        return kOk;
    } catch (const vips::VError&) {
        return kDecodeFailed;
    }
}

SARROWIN_EXPORT int32_t img_decode(_img_data_* src, _image_info_t_* info, _img_buf_** frame,
                                   _img_param_* param) {
    return img_resize_to_frame(src, info, frame, param);
}

SARROWIN_EXPORT int32_t img_encode(_img_buf_* frame, _image_info_t_* info, _img_data_** out,
                                   _img_param_* param) {
    if (frame == nullptr || info == nullptr || out == nullptr || param == nullptr) {
        return kBadArgument;
    }
    try {
        const std::vector<uint8_t> bytes = save(frame_to_image(frame), param->out_type, param->quality);
        *out = make_data(bytes.data(), bytes.size());
        return kOk;
    } catch (const vips::VError&) {
        return kEncodeFailed;
    }
}

SARROWIN_EXPORT int32_t img_resize(_img_data_* src, _img_data_*, _image_info_t_* info,
                                   _img_data_** out, _img_param_* param) {
    if (src == nullptr || info == nullptr || out == nullptr || param == nullptr) {
        return kBadArgument;
    }
    try {
        const std::vector<uint8_t> bytes =
            save(decode_into_box(src, param), param->out_type ? param->out_type : IMG_TYPE_JPEG,
                 param->quality);
        *out = make_data(bytes.data(), bytes.size());
        return kOk;
    } catch (const vips::VError&) {
        return kDecodeFailed;
    }
}
