#include "tests/vantle/image_corpus.h"

#include <libexif/exif-data.h>
#include <vips/vips8>

#include <cstring>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "tools/testkit/sandbox.h"

namespace vantle_test {

namespace {

using vips::VImage;

VImage marked() {
    VImage green = VImage::black(40, 20, VImage::option()->set("bands", 3)).new_from_image({0, 200, 0});
    VImage red = VImage::black(10, 10, VImage::option()->set("bands", 3)).new_from_image({220, 0, 0});
    return green.insert(red, 0, 0).cast(VIPS_FORMAT_UCHAR).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ImageCorpus make() {
    static testkit::Sandbox box("vantle-corpus");
    if (VIPS_INIT("vantle_test") != 0) {
        throw std::runtime_error("vips");
    }
    ImageCorpus c;
    c.folder = box.path();
    const auto file = [&](const char* name) { return box.file(name); };

    VImage base = marked().copy(VImage::option()->set("xres", 300 / 25.4)->set("yres", 300 / 25.4));
    base.set("exif-ifd0-Make", "CorpusCam");
    c.jpeg = file("marked.jpg");
    base.icc_transform("srgb").jpegsave(c.jpeg.c_str(), VImage::option()->set("Q", 95));
    for (auto [orientation, path] : {std::pair<int, std::string*>{6, &c.rotated6},
                                     {3, &c.rotated3}, {8, &c.rotated8}}) {
        VImage turned = marked().copy();
        turned.set("orientation", orientation);
        *path = file(("rotated" + std::to_string(orientation) + ".jpg").c_str());
        turned.jpegsave(path->c_str(), VImage::option()->set("Q", 95));
    }
    c.odd = file("odd.jpg");
    VImage::xyz(37, 23).extract_band(0).cast(VIPS_FORMAT_UCHAR).jpegsave(c.odd.c_str());
    c.wide = file("wide.jpg");
    VImage::black(1000, 500, VImage::option()->set("bands", 3)).new_from_image({90, 90, 90})
        .cast(VIPS_FORMAT_UCHAR).jpegsave(c.wide.c_str());
    c.small = file("small.jpg");
    VImage::black(100, 100, VImage::option()->set("bands", 3)).cast(VIPS_FORMAT_UCHAR)
        .jpegsave(c.small.c_str());
    c.cmyk = file("cmyk.jpg");
    VImage::black(40, 20, VImage::option()->set("bands", 3)).new_from_image({220, 0, 0})
        .cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .icc_transform("cmyk").jpegsave(c.cmyk.c_str());
    c.png_alpha = file("alpha.png");
    VImage clear = VImage::black(4, 8, VImage::option()->set("bands", 4));
    VImage blue = VImage::black(4, 8, VImage::option()->set("bands", 4)).new_from_image({0, 0, 255, 255});
    clear.join(blue, VIPS_DIRECTION_HORIZONTAL).cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .pngsave(c.png_alpha.c_str());
    c.bmp = file("marked.bmp");
    marked().write_to_file(c.bmp.c_str());
    c.truncated = file("truncated.jpg");
    const std::string whole = readBytes(c.jpeg);
    writeBytes(c.truncated, whole.substr(0, whole.size() / 2));
    c.text = file("notes.txt");
    writeBytes(c.text, "just some words, not a picture\n");
    c.empty = file("empty.jpg");
    writeBytes(c.empty, "");
    c.watermark = file("mark.png");
    VImage::black(4, 4, VImage::option()->set("bands", 4)).new_from_image({255, 0, 0, 255})
        .cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .pngsave(c.watermark.c_str());
    // An EXIF block whose thumbnail is a JPEG of its own.
    void* thumb = nullptr;
    size_t thumbLength = 0;
    VImage::black(256, 192, VImage::option()->set("bands", 3)).new_from_image({0, 0, 230})
        .cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .write_to_buffer(".jpg", &thumb, &thumbLength);
    c.preview.assign(static_cast<char*>(thumb), thumbLength);
    ExifData* exif = exif_data_new();
    exif->data = static_cast<unsigned char*>(malloc(thumbLength));
    std::memcpy(exif->data, thumb, thumbLength);
    exif->size = unsigned(thumbLength);
    g_free(thumb);
    unsigned char* block = nullptr;
    unsigned int blockLength = 0;
    exif_data_save_data(exif, &block, &blockLength);
    exif_data_unref(exif);
    VImage grey = VImage::black(280, 210, VImage::option()->set("bands", 3)).new_from_image({128, 128, 128})
        .cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    vips_image_set_blob_copy(grey.get_image(), VIPS_META_EXIF_NAME, block, blockLength);
    free(block);
    c.with_preview = file("with_preview.jpg");
    grey.jpegsave(c.with_preview.c_str());
    return c;
}

}  // namespace

const ImageCorpus& corpus() {
    static const ImageCorpus made = make();
    return made;
}

}  // namespace vantle_test
