// Picture information: type, size, orientation, density, EXIF tags, colour profile, previews.
#include <libexif/exif-data.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "standins/sarrowin/sarrowin_internal.h"

using namespace sarrowin;
using vips::VImage;

namespace {

char* dup_text(const std::string& text) {
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// "exif-ifd0-Make" with the value "Canon (Canon, ASCII, 6 components, 6 bytes)" gives the
// pair Make, Canon.
std::vector<std::pair<std::string, std::string>> exif_tags(const VImage& image) {
    std::vector<std::pair<std::string, std::string>> tags;
    gchar** fields = vips_image_get_fields(image.get_image());
    for (gchar** f = fields; f && *f; ++f) {
        const std::string name(*f);
        if (name.rfind("exif-ifd", 0) != 0) {
            continue;
        }
        const size_t dash = name.find('-', 5);
        const std::string key = dash == std::string::npos ? name : name.substr(dash + 1);
        const char* value = nullptr;
        if (vips_image_get_string(image.get_image(), name.c_str(), &value) != 0 || !value) {
            continue;
        }
        std::string text(value);
        const size_t paren = text.rfind(" (");
        if (paren != std::string::npos) {
            text = text.substr(0, paren);
        }
        tags.emplace_back(key, text);
    }
    g_strfreev(fields);
    return tags;
}

void fill_density(const VImage& image, _image_info_t_* info) {
    if (image.get_typeof("resolution-unit") == 0) {
        return;
    }
    const char* unit = nullptr;
    vips_image_get_string(image.get_image(), "resolution-unit", &unit);
    const bool cm = unit && std::strcmp(unit, "cm") == 0;
    const double per = cm ? 10.0 : 25.4;
    info->density_unit = cm ? 2 : 1;
    info->x_density = uint16_t(std::lround(image.xres() * per));
    info->y_density = uint16_t(std::lround(image.yres() * per));
}

void fill_previews(const VImage& image, _image_info_t_* info) {
    if (image.get_typeof(VIPS_META_EXIF_NAME) == 0) {
        return;
    }
    size_t len = 0;
    const void* blob = image.get_blob(VIPS_META_EXIF_NAME, &len);
    ExifData* exif = exif_data_new_from_data(static_cast<const unsigned char*>(blob), unsigned(len));
    if (exif == nullptr) {
        return;
    }
    if (exif->data != nullptr && exif->size > 0) {
        try {
            VImage thumb = load(exif->data, int32_t(exif->size));
            auto* preview = static_cast<_img_preview_*>(std::calloc(1, sizeof(_img_preview_)));
            preview->type = type_of_loader(thumb, exif->data, int32_t(exif->size));
            preview->width = thumb.width();
            preview->height = thumb.height();
            preview->data = static_cast<uint8_t*>(std::malloc(exif->size));
            std::memcpy(preview->data, exif->data, exif->size);
            preview->size = int32_t(exif->size);
            info->previews = preview;
            info->preview_count = 1;
        } catch (const vips::VError&) {
        }
    }
    exif_data_unref(exif);
}

}  // namespace

SARROWIN_EXPORT _image_info_t_* get_img_info(const uint8_t* bytes, int32_t size) {
    try {
        VImage image = load(bytes, size);
        auto* info = static_cast<_image_info_t_*>(std::calloc(1, sizeof(_image_info_t_)));
        info->type = type_of_loader(image, bytes, size);
        info->width = image.width();
        info->height = image.height();
        info->bands = image.bands();
        info->pix_fmt = image.bands() >= 4 ? PIX_FMT_RGBA : image.bands() == 1 ? PIX_FMT_GRAY8
                                                                               : PIX_FMT_RGB24;
        info->orientation = image.get_typeof(VIPS_META_ORIENTATION) != 0
                                ? image.get_int(VIPS_META_ORIENTATION)
                                : 1;
        fill_density(image, info);
        const auto tags = exif_tags(image);
        if (!tags.empty()) {
            info->exif = static_cast<char**>(std::calloc(tags.size() * 2, sizeof(char*)));
            for (size_t i = 0; i < tags.size(); ++i) {
                info->exif[2 * i] = dup_text(tags[i].first);
                info->exif[2 * i + 1] = dup_text(tags[i].second);
            }
            info->exif_count = int32_t(tags.size());
        }
        if (image.get_typeof(VIPS_META_ICC_NAME) != 0) {
            size_t len = 0;
            const void* icc = image.get_blob(VIPS_META_ICC_NAME, &len);
            info->icc = static_cast<_img_icc_*>(std::calloc(1, sizeof(_img_icc_)));
            info->icc->data = static_cast<uint8_t*>(std::malloc(len));
            std::memcpy(info->icc->data, icc, len);
            info->icc->size = int32_t(len);
            info->icc_size = int32_t(len);
        }
        fill_previews(image, info);
        return info;
    } catch (const vips::VError&) {
        return nullptr;
    }
}

SARROWIN_EXPORT void free_img_info(_image_info_t_* info) {
    if (info == nullptr) {
        return;
    }
    for (int32_t i = 0; i < info->exif_count * 2; ++i) {
        std::free(info->exif[i]);
    }
    std::free(info->exif);
    if (info->icc) {
        std::free(info->icc->data);
        std::free(info->icc);
    }
    for (int32_t i = 0; i < info->preview_count; ++i) {
        std::free(info->previews[i].data);
    }
    std::free(info->previews);
    std::free(info);
}

SARROWIN_EXPORT void free_img_ext_info(void* ext) { std::free(ext); }

SARROWIN_EXPORT int32_t get_img_type(const uint8_t* bytes, int32_t size) {
    if (bytes == nullptr || size < 4) return IMG_TYPE_UNKNOWN;
    if (bytes[0] == 0xFF && bytes[1] == 0xD8) return IMG_TYPE_JPEG;
    if (bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') return IMG_TYPE_PNG;
    if (bytes[0] == 'B' && bytes[1] == 'M') return IMG_TYPE_BMP;
    if (bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6') return IMG_TYPE_PPM;
    if (size >= 12 && std::memcmp(bytes + 4, "ftyp", 4) == 0) return IMG_TYPE_HEIC;
    return IMG_TYPE_UNKNOWN;
}

SARROWIN_EXPORT int32_t img_preview(_img_data_* src, _image_info_t_* info, _img_data_** preview) {
    if (src == nullptr || info == nullptr || preview == nullptr) {
        return kBadArgument;
    }
    if (info->preview_count <= 0 || info->previews == nullptr) {
        return kNoPreview;
    }
    *preview = make_data(info->previews[0].data, size_t(info->previews[0].size));
    return kOk;
}

SARROWIN_EXPORT void img_thumb_data_free(_img_data_* preview) {
    if (preview) {
        std::free(preview->data);
        std::free(preview);
    }
}

SARROWIN_EXPORT void img_data_free(_img_data_* data) { img_thumb_data_free(data); }

SARROWIN_EXPORT void img_api_global_init() { ensure_started(); }
