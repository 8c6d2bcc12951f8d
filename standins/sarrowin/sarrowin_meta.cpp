// Metadata of encoded JPEGs: density, EXIF and XMP copied from a source, colour profiles.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "standins/sarrowin/sarrowin_internal.h"

using namespace sarrowin;
using vips::VImage;

namespace {

const char kExifPrefix[] = {'E', 'x', 'i', 'f', 0, 0};
const char kXmpPrefix[] = "http://ns.adobe.com/xap/1.0/";  // and its zero
const char kIccPrefix[] = "ICC_PROFILE";                   // and its zero

bool is_jpeg(const _img_data_* data) {
    return data && data->data && data->size > 4 && data->data[0] == 0xFF && data->data[1] == 0xD8;
}

std::vector<uint8_t> bytes_of(const _img_data_* data) {
    return std::vector<uint8_t>(data->data, data->data + data->size);
}

uint32_t read32(const uint8_t* p, bool le) {
    return le ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
              : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

uint16_t read16(const uint8_t* p, bool le) {
    return le ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[1] | p[0] << 8);
}

// The pixels written are already turned upright: the copied EXIF must say so.
void reset_orientation(std::vector<uint8_t>& app1) {
    const size_t tiff = sizeof(kExifPrefix);
    if (app1.size() < tiff + 8) return;
    const bool le = app1[tiff] == 'I';
    const uint32_t ifd = read32(&app1[tiff + 4], le);
    if (tiff + ifd + 2 > app1.size()) return;
    const uint16_t count = read16(&app1[tiff + ifd], le);
    for (uint16_t i = 0; i < count; ++i) {
        const size_t entry = tiff + ifd + 2 + size_t(i) * 12;
        if (entry + 12 > app1.size()) return;
        if (read16(&app1[entry], le) == 0x0112) {
            app1[entry + 8] = le ? 1 : 0;
            app1[entry + 9] = le ? 0 : 1;
            return;
        }
    }
}

}  // namespace

SARROWIN_EXPORT int32_t jpeg_set_density(_img_data_* jpeg, int32_t unit, int32_t x, int32_t y) {
    if (!is_jpeg(jpeg)) {
        return kBadArgument;
    }
    std::vector<uint8_t> bytes = jpeg_remove_segments(bytes_of(jpeg), 0xE0, std::string("JFIF", 5));
    const std::vector<uint8_t> jfif = {'J', 'F', 'I', 'F', 0, 1, 1, uint8_t(unit),
                                       uint8_t(x >> 8), uint8_t(x & 0xFF), uint8_t(y >> 8),
                                       uint8_t(y & 0xFF), 0, 0};
    replace_data(jpeg, jpeg_insert_segment(bytes, 0xE0, jfif));
    return kOk;
}

SARROWIN_EXPORT int32_t exif_copy(_img_data_* source, _img_data_* out, int32_t exif, int32_t xmp) {
    if (source == nullptr || source->data == nullptr || out == nullptr) {
        return kBadArgument;
    }
    if (!is_jpeg(out)) {
        return kOk;  // only JPEG output carries the copied metadata
    }
    try {
        VImage image = load(source->data, source->size);
        std::vector<uint8_t> bytes = bytes_of(out);
        if (exif && image.get_typeof(VIPS_META_EXIF_NAME) != 0) {
            size_t len = 0;
            const auto* blob = static_cast<const uint8_t*>(image.get_blob(VIPS_META_EXIF_NAME, &len));
            std::vector<uint8_t> app1;
            if (len < sizeof(kExifPrefix) || std::memcmp(blob, kExifPrefix, sizeof(kExifPrefix)) != 0) {
                app1.assign(kExifPrefix, kExifPrefix + sizeof(kExifPrefix));
            }
            app1.insert(app1.end(), blob, blob + len);
            reset_orientation(app1);
            bytes = jpeg_remove_segments(bytes, 0xE1, std::string(kExifPrefix, sizeof(kExifPrefix)));
            bytes = jpeg_insert_segment(bytes, 0xE1, app1);
        }
        if (xmp && image.get_typeof(VIPS_META_XMP_NAME) != 0) {
            size_t len = 0;
            const auto* blob = static_cast<const uint8_t*>(image.get_blob(VIPS_META_XMP_NAME, &len));
            std::vector<uint8_t> app1(kXmpPrefix, kXmpPrefix + sizeof(kXmpPrefix));
            app1.insert(app1.end(), blob, blob + len);
            bytes = jpeg_insert_segment(bytes, 0xE1, app1);
        }
        replace_data(out, bytes);
        return kOk;
    } catch (const vips::VError&) {
        return kDecodeFailed;
    }
}

SARROWIN_EXPORT const uint8_t* get_icc(int32_t which, int32_t* size) {
    static const std::vector<uint8_t> srgb = srgb_profile();
    if (which != 1 || srgb.empty()) {
        if (size) *size = 0;
        return nullptr;
    }
    if (size) *size = int32_t(srgb.size());
    return srgb.data();
}

SARROWIN_EXPORT int32_t jpeg_add_icc(_img_data_* jpeg, const uint8_t* icc, int32_t size) {
    if (!is_jpeg(jpeg) || icc == nullptr || size <= 0) {
        return kBadArgument;
    }
    std::vector<uint8_t> bytes =
        jpeg_remove_segments(bytes_of(jpeg), 0xE2, std::string(kIccPrefix, sizeof(kIccPrefix)));
    const size_t chunk = 65519;
    const size_t chunks = (size_t(size) + chunk - 1) / chunk;
    // Inserted back to front so the chunks end up in order after the earlier segments.
    for (size_t i = chunks; i-- > 0;) {
        std::vector<uint8_t> payload(kIccPrefix, kIccPrefix + sizeof(kIccPrefix));
        payload.push_back(uint8_t(i + 1));
        payload.push_back(uint8_t(chunks));
        const size_t from = i * chunk;
        const size_t to = std::min(size_t(size), from + chunk);
        payload.insert(payload.end(), icc + from, icc + to);
        bytes = jpeg_insert_segment(bytes, 0xE2, payload);
    }
    replace_data(jpeg, bytes);
    return kOk;
}
