// Shared pieces of the codec stand-in: start-up, loading, orientation, colour and the
// conversions between frames and images.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "standins/sarrowin/sarrowin_internal.h"

namespace sarrowin {

using vips::VImage;

void ensure_started() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("sarrowin") != 0) {
            std::abort();
        }
        vips_cache_set_max(0);  // callers decode from buffers they free: cache nothing
    });
}

VImage load(const uint8_t* bytes, int32_t size, bool sequential) {
    ensure_started();
    if (bytes == nullptr || size <= 0) {
        throw vips::VError("no bytes");
    }
    // Only the picture types the interface names: the library would also open fonts, vector
    // drawings, documents and script formats, each a large parser no picture needs. The
    // general-purpose loader stays for the bitmaps that have no loader of their own.
    const char* found = vips_foreign_find_load_buffer(bytes, size_t(size));
    if (found == nullptr) {
        throw vips::VError("unknown picture type");
    }
    // Class names: "VipsForeignLoad" and the format.
    std::string loader(found);
    const std::string stem = "VipsForeignLoad";
    if (loader.compare(0, stem.size(), stem) == 0) loader.erase(0, stem.size());
    static const char* const kPictureLoaders[] = {"Jpeg", "Heif", "Png", "Webp", "Tiff", "Nsgif", "Gif", "Jxl",
                                                  "Ppm"};
    bool picture = false;
    for (const char* name : kPictureLoaders) {
        picture = picture || loader.compare(0, std::strlen(name), name) == 0;
    }
    const bool bitmap = size >= 2 && ((bytes[0] == 'B' && bytes[1] == 'M') ||
                                      (bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6'));
    if (!picture && !(bitmap && loader.compare(0, 6, "Magick") == 0)) {
        throw vips::VError("not a picture type");
    }
    vips::VOption* options = VImage::option()->set("fail", true);
    if (sequential) options->set("access", VIPS_ACCESS_SEQUENTIAL);
    return VImage::new_from_buffer(bytes, size_t(size), "", options);
}

int32_t type_of_loader(const VImage& image, const uint8_t* bytes, int32_t size) {
    const char* loader = nullptr;
    if (vips_image_get_string(image.get_image(), "vips-loader", &loader) != 0 || !loader) {
        loader = "";
    }
    const std::string name(loader);
    if (name.rfind("jpeg", 0) == 0) return IMG_TYPE_JPEG;
    if (name.rfind("heif", 0) == 0) return IMG_TYPE_HEIC;
    if (name.rfind("png", 0) == 0) return IMG_TYPE_PNG;
    if (name.rfind("webp", 0) == 0) return IMG_TYPE_WEBP;
    if (name.rfind("tiff", 0) == 0) return IMG_TYPE_TIFF;
    if (name.rfind("gif", 0) == 0) return IMG_TYPE_GIF;
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return IMG_TYPE_BMP;
    if (size >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6') return IMG_TYPE_PPM;
    return IMG_TYPE_UNKNOWN;
}

VImage orient(const VImage& image, int32_t orientation) {
    switch (orientation) {
        case 2: return image.flip(VIPS_DIRECTION_HORIZONTAL);
        case 3: return image.rot(VIPS_ANGLE_D180);
        case 4: return image.flip(VIPS_DIRECTION_VERTICAL);
        case 5: return image.rot(VIPS_ANGLE_D90).flip(VIPS_DIRECTION_HORIZONTAL);
        case 6: return image.rot(VIPS_ANGLE_D90);
        case 7: return image.rot(VIPS_ANGLE_D270).flip(VIPS_DIRECTION_HORIZONTAL);
        case 8: return image.rot(VIPS_ANGLE_D270);
        default: return image;
    }
}

VImage to_display(const VImage& image, bool icc) {
    VImage img = image;
    const bool cmyk = img.interpretation() == VIPS_INTERPRETATION_CMYK;
    if (cmyk || (icc && img.get_typeof(VIPS_META_ICC_NAME) != 0)) {
        try {
            img = img.icc_transform("srgb", VImage::option()->set("embedded", true));
        } catch (const vips::VError&) {
            img = img.colourspace(VIPS_INTERPRETATION_sRGB);
        }
    }
    if (img.format() != VIPS_FORMAT_UCHAR) {
        img = img.colourspace(img.bands() <= 2 ? VIPS_INTERPRETATION_B_W
                                               : VIPS_INTERPRETATION_sRGB)
                  .cast(VIPS_FORMAT_UCHAR);
    }
    if (img.bands() == 2) {
        img = img.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (img.bands() > 4) {
        img = img.extract_band(0, VImage::option()->set("n", 4));
    }
    return img;
}

int32_t bytes_per_pixel(int32_t pix_fmt) {
    switch (pix_fmt) {
        case PIX_FMT_GRAY8: return 1;
        case PIX_FMT_RGB24: return 3;
        case PIX_FMT_YUV444P: return 1;  // per plane
        case PIX_FMT_RGBA: return 4;
        default: return 0;
    }
}

namespace {

uint8_t clamp8(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

}  // namespace

VImage frame_to_image(const _img_buf_* frame) {
    const int w = frame->width;
    const int h = frame->height;
    int bands = 0;
    std::vector<uint8_t> buf;
    switch (frame->pix_fmt) {
        case PIX_FMT_GRAY8:
        case PIX_FMT_RGB24:
        case PIX_FMT_RGBA: {
            bands = bytes_per_pixel(frame->pix_fmt);
            buf.resize(size_t(w) * h * bands);
            for (int y = 0; y < h; ++y) {
                std::memcpy(&buf[size_t(y) * w * bands], frame->planes[0] + size_t(y) * frame->stride[0],
                            size_t(w) * bands);
            }
            break;
        }
        case PIX_FMT_YUV444P: {
            bands = 3;
            buf.resize(size_t(w) * h * 3);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const double Y = frame->planes[0][size_t(y) * frame->stride[0] + x];
                    const double U = frame->planes[1][size_t(y) * frame->stride[1] + x] - 128.0;
                    const double V = frame->planes[2][size_t(y) * frame->stride[2] + x] - 128.0;
                    uint8_t* p = &buf[(size_t(y) * w + x) * 3];
                    p[0] = clamp8(Y + 1.402 * V);
                    p[1] = clamp8(Y - 0.344136 * U - 0.714136 * V);
                    p[2] = clamp8(Y + 1.772 * U);
                }
            }
            break;
        }
        default:
            throw vips::VError("unsupported frame format");
    }
    // The image must own its pixels: buf goes away on return.
    VipsImage* owned =
        vips_image_new_from_memory_copy(buf.data(), buf.size(), w, h, bands, VIPS_FORMAT_UCHAR);
    if (owned == nullptr) {
        throw vips::VError("no memory for the frame");
    }
    return VImage(owned);
}

_img_buf_* image_to_frame(const VImage& source, int32_t pix_fmt) {
    VImage img = to_display(source, false);
    switch (pix_fmt) {
        case PIX_FMT_RGBA:
            if (img.bands() == 1) img = img.colourspace(VIPS_INTERPRETATION_sRGB);
            if (img.bands() == 3) img = img.bandjoin_const({255});
            break;
        case PIX_FMT_RGB24:
        case PIX_FMT_YUV444P:
            if (img.bands() == 1) img = img.colourspace(VIPS_INTERPRETATION_sRGB);
            if (img.bands() == 4) img = img.flatten(VImage::option()->set("background", std::vector<double>{255, 255, 255}));
            break;
        case PIX_FMT_GRAY8:
            if (img.bands() >= 3) img = img.colourspace(VIPS_INTERPRETATION_B_W);
            if (img.bands() == 2) img = img.extract_band(0);
            break;
        default:
            return nullptr;
    }
    img = img.cast(VIPS_FORMAT_UCHAR);
    size_t len = 0;
    void* mem = img.write_to_memory(&len);
    _img_buf_* frame = static_cast<_img_buf_*>(std::calloc(1, sizeof(_img_buf_)));
    frame->width = img.width();
    frame->height = img.height();
    frame->pix_fmt = pix_fmt;
    if (allocate_planes(frame, 32) != 0) {
        g_free(mem);
        std::free(frame);
        return nullptr;
    }
    const int w = frame->width;
    const int bands = img.bands();
    const auto* src = static_cast<const uint8_t*>(mem);
    for (int y = 0; y < frame->height; ++y) {
        const uint8_t* row = src + size_t(y) * w * bands;
        if (pix_fmt == PIX_FMT_YUV444P) {
            for (int x = 0; x < w; ++x) {
                const double r = row[x * 3], g = row[x * 3 + 1], b = row[x * 3 + 2];
                frame->planes[0][size_t(y) * frame->stride[0] + x] = clamp8(0.299 * r + 0.587 * g + 0.114 * b);
                frame->planes[1][size_t(y) * frame->stride[1] + x] = clamp8(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
                frame->planes[2][size_t(y) * frame->stride[2] + x] = clamp8(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
            }
        } else {
            std::memcpy(frame->planes[0] + size_t(y) * frame->stride[0], row, size_t(w) * bands);
        }
    }
    g_free(mem);
    return frame;
}

_img_data_* make_data(const void* bytes, size_t size) {
    auto* out = static_cast<_img_data_*>(std::calloc(1, sizeof(_img_data_)));
    out->data = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) {
        std::memcpy(out->data, bytes, size);
    }
    out->size = int32_t(size);
    return out;
}

void replace_data(_img_data_* data, const std::vector<uint8_t>& bytes) {
    std::free(data->data);
    data->data = static_cast<uint8_t*>(std::malloc(bytes.size() ? bytes.size() : 1));
    std::memcpy(data->data, bytes.data(), bytes.size());
    data->size = int32_t(bytes.size());
}

std::vector<uint8_t> srgb_profile() {
    static std::once_flag once;
    static std::vector<uint8_t> profile;
    std::call_once(once, [] {
        ensure_started();
        VipsBlob* blob = nullptr;
        if (vips_profile_load("sRGB", &blob, nullptr) == 0 && blob) {
            size_t len = 0;
            const auto* p = static_cast<const uint8_t*>(vips_blob_get(blob, &len));
            profile.assign(p, p + len);
            vips_area_unref(VIPS_AREA(blob));
        }
    });
    return profile;
}

std::vector<uint8_t> jpeg_remove_segments(const std::vector<uint8_t>& jpeg, uint8_t marker,
                                          const std::string& prefix) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) {
        return jpeg;
    }
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
        const size_t len = (size_t(jpeg[pos + 2]) << 8) | jpeg[pos + 3];
        if (pos + 2 + len > jpeg.size()) {
            break;
        }
        const bool drop = jpeg[pos + 1] == marker && len - 2 >= prefix.size() &&
                          std::memcmp(&jpeg[pos + 4], prefix.data(), prefix.size()) == 0;
        if (!drop) {
            out.insert(out.end(), jpeg.begin() + long(pos), jpeg.begin() + long(pos + 2 + len));
        }
        pos += 2 + len;
    }
    out.insert(out.end(), jpeg.begin() + long(pos), jpeg.end());
    return out;
}

std::vector<uint8_t> jpeg_insert_segment(const std::vector<uint8_t>& jpeg, uint8_t marker,
                                         const std::vector<uint8_t>& payload) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || payload.size() > 65533) {
        return jpeg;
    }
    size_t pos = 2;
    // After SOI and the JFIF (APP0) segment, or after other segments of lower APP number.
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] >= 0xE0 &&
           jpeg[pos + 1] < marker) {
        pos += 2 + ((size_t(jpeg[pos + 2]) << 8) | jpeg[pos + 3]);
    }
    if (pos > jpeg.size()) {
        return jpeg;
    }
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + long(pos));
    const size_t len = payload.size() + 2;
    out.push_back(0xFF);
    out.push_back(marker);
    out.push_back(uint8_t(len >> 8));
    out.push_back(uint8_t(len & 0xFF));
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), jpeg.begin() + long(pos), jpeg.end());
    return out;
}

}  // namespace sarrowin
