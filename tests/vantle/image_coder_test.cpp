#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QFile>
#include <QJsonObject>

#include <csignal>
#include <fstream>

#include "imageviewer/vantle/util/image_util.h"
#include "imageviewer/vantle/util/json_util.h"
#include "imageviewer/vantle/util/sarrowin/image_coder_sdk.h"
#include "tests/vantle/image_corpus.h"
#include "tools/testkit/sandbox.h"

using util::Image;
using util::ImageCoder;
using util::ImageUtil;
using vantle_test::corpus;

namespace {

struct Rgba {
    int r, g, b, a;
};

Rgba pixelAt(const Image& image, int x, int y) {
    const auto* p = reinterpret_cast<const unsigned char*>(image.pixels.data()) +
                    (size_t(y) * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

bool isRed(Rgba p) { return p.r > 150 && p.g < 90 && p.b < 90; }
bool isGreen(Rgba p) { return p.g > 140 && p.r < 90; }

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ImageCoder, BindsEveryFunction) { EXPECT_TRUE(ImageCoder::instance()->isBound()); }

TEST(ImageCoder, DecodeBoxesAndOrientations) {
    struct Case {
        const char* name;
        std::string path;
        int boxW, boxH;
        int width, height;
        // A point that must be red in the decoded picture, and one that must be green.
        int redX, redY, greenX, greenY;
    };
    const Case cases[] = {
        {"full size when the box is 0 x 0", corpus().jpeg, 0, 0, 40, 20, 2, 2, 30, 15},
        {"orientation 6 turns a quarter clockwise", corpus().rotated6, 0, 0, 20, 40, 17, 2, 2, 30},
        {"orientation 3 turns half", corpus().rotated3, 0, 0, 40, 20, 37, 17, 2, 2},
        {"orientation 8 turns a quarter back", corpus().rotated8, 0, 0, 20, 40, 2, 37, 17, 2},
        {"fitted into a box", corpus().jpeg, 20, 20, 20, 10, 1, 1, 15, 7},
        {"BMP", corpus().bmp, 0, 0, 40, 20, 2, 2, 30, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = ImageUtil::getThumbnail(QString::fromStdString(c.path), c.boxW, c.boxH);
        ASSERT_TRUE(image->ok) << image->errorCode;
        EXPECT_EQ(image->errorCode, 0);
        ASSERT_EQ(image->width, c.width);
        ASSERT_EQ(image->height, c.height);
        EXPECT_EQ(image->pixels.size(), size_t(c.width) * c.height * 4);
        EXPECT_TRUE(isRed(pixelAt(*image, c.redX, c.redY)));
        EXPECT_TRUE(isGreen(pixelAt(*image, c.greenX, c.greenY)));
        EXPECT_EQ(image->sourceWidth, 40);
        EXPECT_EQ(image->sourceHeight, 20);
    }
}

TEST(ImageCoder, PaddedRowsAreNotSkewed) {
    // 37 pixels a row: the codec's frame rows are padded to 160 bytes.
    const auto image = ImageUtil::getThumbnail(QString::fromStdString(corpus().odd), 0, 0);
    ASSERT_TRUE(image->ok);
    ASSERT_EQ(image->width, 37);
    for (int y : {0, 11, 22}) {
        SCOPED_TRACE(y);
        // The gradient runs along x: every row starts dark and ends bright.
        EXPECT_LT(pixelAt(*image, 0, y).r, 10);
        EXPECT_GT(pixelAt(*image, 36, y).r, 26);
        EXPECT_EQ(pixelAt(*image, 36, y).a, 255);
    }
}

TEST(ImageCoder, ColourModelsAndAlpha) {
    const auto cmyk = ImageUtil::getThumbnail(QString::fromStdString(corpus().cmyk), 0, 0);
    ASSERT_TRUE(cmyk->ok);
    EXPECT_TRUE(isRed(pixelAt(*cmyk, 20, 10)));
    const auto png = ImageUtil::getThumbnail(QString::fromStdString(corpus().png_alpha), 0, 0);
    ASSERT_TRUE(png->ok);
    EXPECT_EQ(pixelAt(*png, 1, 1).a, 0);
    EXPECT_EQ(pixelAt(*png, 6, 1).a, 255);
    EXPECT_EQ(pixelAt(*png, 6, 1).b, 255);
}

TEST(ImageCoder, FailuresKeepTheBoxAndTellWhy) {
    struct Case {
        const char* name;
        std::string path;
        int code;
    };
    const Case cases[] = {
        {"empty file", corpus().empty, 721109},
        {"missing file", corpus().folder + "/none.jpg", 721109},
        {"text file", corpus().text, 721110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = ImageUtil::getThumbnail(QString::fromStdString(c.path), 200, 150);
        ASSERT_NE(image, nullptr);
        EXPECT_FALSE(image->ok);
        EXPECT_EQ(image->errorCode, c.code);
        EXPECT_EQ(image->width, 200);
        EXPECT_EQ(image->height, 150);
    }
    const auto cut = ImageUtil::getThumbnail(QString::fromStdString(corpus().truncated), 0, 0);
    EXPECT_FALSE(cut->ok);
    EXPECT_TRUE(cut->errorCode == 721110 || cut->errorCode == 1400001) << cut->errorCode;
}

TEST(ImageCoder, BoxRules) {
    struct Case {
        const char* name;
        int w, h;
        util::PicRectType type;
        int boxW, boxH;
        int expectW, expectH;
    };
    const Case cases[] = {
        {"fill: the shorter side fills the box", 1000, 500, util::PicRectFill, 200, 200, 400, 400},
        {"fill: a tall picture", 300, 900, util::PicRectFill, 100, 150, 300, 300},
        {"fill: smaller than the box", 100, 100, util::PicRectFill, 200, 200, 4096, 4096},
        {"fit: box as given", 1000, 500, util::PicRectFit, 200, 200, 200, 200},
        {"no box: full size", 1000, 500, util::PicRectFit, 0, 300, 32768, 32768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int w = c.boxW;
        int h = c.boxH;
        ImageCoder::thumbnailBox(c.w, c.h, c.type, w, h);
        EXPECT_EQ(w, c.expectW);
        EXPECT_EQ(h, c.expectH);
    }
    const auto detect = ImageUtil::getDetectThumbnail(QString::fromStdString(corpus().wide), 200, 200);
    ASSERT_TRUE(detect->ok);
    EXPECT_EQ(detect->width, 400);
    EXPECT_EQ(detect->height, 200);
    const auto tiny = ImageUtil::getDetectThumbnail(QString::fromStdString(corpus().small), 200, 200);
    EXPECT_EQ(tiny->width, 100);
}

TEST(ImageCoder, PreviewChoice) {
    EXPECT_TRUE(ImageCoder::previewReplacesPicture(1, 3600, 2700, 4000, 3000));
    EXPECT_FALSE(ImageCoder::previewReplacesPicture(1, 3500, 2625, 4000, 3000));
    EXPECT_FALSE(ImageCoder::previewReplacesPicture(3, 3600, 2700, 4000, 3000));
    EXPECT_TRUE(ImageCoder::previewReplacesPicture(1, 100, 2700, 4000, 3000));
    _img_preview_ previews[2] = {};
    previews[0] = {1, 160, 120, 0, nullptr, 0, 0};
    previews[1] = {1, 640, 480, 0, nullptr, 0, 0};
    EXPECT_EQ(ImageCoder::choosePreview(previews, 2, 200, 200, 1), 1);
    EXPECT_EQ(ImageCoder::choosePreview(previews, 1, 200, 200, 1), -1);
    EXPECT_EQ(ImageCoder::choosePreview(previews, 0, 200, 200, 1), -1);
    // Turned a quarter: the preview's height is compared with the box's width.
    previews[0] = {1, 150, 250, 0, nullptr, 0, 0};
    EXPECT_EQ(ImageCoder::choosePreview(previews, 1, 240, 200, 1), 0);
    EXPECT_EQ(ImageCoder::choosePreview(previews, 1, 260, 260, 6), -1);
    EXPECT_EQ(ImageCoder::choosePreview(previews, 1, 250, 400, 6), 0);
}

TEST(ImageCoder, EmbeddedPreviewReplacesTheDecode) {
    // The preview is 256 wide, at least nine tenths of 280: it is decoded instead.
    const auto image = ImageUtil::getThumbnail(QString::fromStdString(corpus().with_preview), 0, 0);
    ASSERT_TRUE(image->ok);
    EXPECT_EQ(image->width, 256);
    EXPECT_EQ(image->height, 192);
    EXPECT_GT(pixelAt(*image, 10, 10).b, 200);
    EXPECT_EQ(image->sourceWidth, 280);

    auto coder = ImageCoder::instance();
    std::vector<char> jpg;
    int w = 200, h = 200;
    // Reaches the box and is narrower than 300: handed back as it is stored.
    ASSERT_EQ(coder->img_code_get_thumbnail_jpg(corpus().with_preview, w, h, jpg, true), 0);
    EXPECT_EQ(std::string(jpg.begin(), jpg.end()), corpus().preview);
    // A smaller box: the preview is scaled into it.
    w = h = 100;
    ASSERT_EQ(coder->img_code_get_thumbnail_jpg(corpus().with_preview, w, h, jpg, true), 0);
    int dw = 0, dh = 0;
    std::vector<char> rgba;
    ASSERT_EQ(coder->img_code_jpg_to_rgba(jpg.data(), int(jpg.size()), dw, dh, rgba), 0);
    EXPECT_EQ(dw, 100);
    EXPECT_EQ(dh, 75);
    EXPECT_GT(static_cast<unsigned char>(rgba[2]), 200);  // blue: made from the preview
    // Previews not allowed: the picture itself, grey.
    ASSERT_EQ(coder->img_code_get_thumbnail_jpg(corpus().with_preview, w, h, jpg, false), 0);
    ASSERT_EQ(coder->img_code_jpg_to_rgba(jpg.data(), int(jpg.size()), dw, dh, rgba), 0);
    EXPECT_NEAR(static_cast<unsigned char>(rgba[2]), 128, 6);
}

TEST(ImageCoder, JpegEncodingSizesAndQuality) {
    auto coder = ImageCoder::instance();
    std::vector<char> rgba(64 * 32 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) {
        rgba[i] = char((i * 37) % 251);
    }
    std::vector<char> full, sized, q60, q0, q101, again;
    ASSERT_EQ(coder->img_code_rgba_to_jpg(rgba, 64, 32, full), 0);
    ASSERT_EQ(coder->img_code_rgba_to_jpg(rgba, 64, 32, 0, 300, sized), 0);
    EXPECT_EQ(sized, full);  // an output side of 0 means the input size
    ASSERT_EQ(coder->img_code_rgba_to_jpg_quality(rgba, 64, 32, 60, q60), 0);
    ASSERT_EQ(coder->img_code_rgba_to_jpg_quality(rgba, 64, 32, 0, q0), 0);
    ASSERT_EQ(coder->img_code_rgba_to_jpg_quality(rgba, 64, 32, 101, q101), 0);
    ASSERT_EQ(coder->img_code_rgba_to_jpg(rgba, 64, 32, again), 0);
    EXPECT_LT(q60.size(), full.size());
    EXPECT_EQ(q0, full);
    EXPECT_EQ(q101, full);
    EXPECT_EQ(again, full);
    std::vector<char> half;
    ASSERT_EQ(coder->img_code_rgba_to_jpg(rgba, 64, 32, 32, 16, half), 0);
    int w = 0, h = 0;
    std::vector<char> back;
    ASSERT_EQ(coder->img_code_jpg_to_rgba(half.data(), int(half.size()), w, h, back), 0);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(w * h * 4, int(back.size()));
    std::vector<char> shortInput(10);
    EXPECT_EQ(coder->img_code_rgba_to_jpg(shortInput, 64, 32, back), 720001);
}

TEST(ImageCoder, WatermarkTiling) {
    auto coder = ImageCoder::instance();
    std::vector<char> white(10 * 10 * 4, char(255));
    util::WaterMarkData mark{bytesOf(corpus().watermark)};
    std::vector<char> out;
    ASSERT_EQ(coder->img_code_rgba_patch_watermwark(white, 10, 10, mark, out), 0);
    ASSERT_EQ(out.size(), white.size());
    for (int i : {0, 4 * 5 + 40 * 5, 4 * 9 + 40 * 9}) {
        EXPECT_EQ(static_cast<unsigned char>(out[i]), 255);
        EXPECT_EQ(static_cast<unsigned char>(out[i + 1]), 0) << i;
    }
    std::vector<char> copy;
    ASSERT_EQ(coder->img_code_rgba_patch_watermwark(white, 10, 10, {}, copy), 0);
    EXPECT_EQ(copy, white);
    util::WaterMarkData junk{"not a picture"};
    EXPECT_EQ(coder->img_code_rgba_patch_watermwark(white, 10, 10, junk, out), 721110);
    std::vector<char> jpg;
    ASSERT_EQ(coder->img_code_rgba_to_jpg(white, 10, 10, mark, 10, 10, jpg), 0);
    int w = 0, h = 0;
    std::vector<char> back;
    ASSERT_EQ(coder->img_code_jpg_to_rgba(jpg.data(), int(jpg.size()), w, h, back), 0);
    EXPECT_GT(static_cast<unsigned char>(back[0]), 200);
    EXPECT_LT(static_cast<unsigned char>(back[1]), 60);
}

TEST(ImageCoder, PngPixelsRoundTrip) {
    auto coder = ImageCoder::instance();
    std::vector<char> rgba(5 * 3 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = char(i * 4);
    std::vector<char> png;
    ASSERT_EQ(coder->img_code_data_to_png(rgba, 5, 3, png, 24), 0);
    int w = 0, h = 0;
    std::vector<char> back;
    ASSERT_EQ(coder->img_code_png_to_data(png.data(), int(png.size()), w, h, back, 24), 0);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(back, rgba);
    std::vector<char> grey(7 * 2);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = char(i * 9);
    ASSERT_EQ(coder->img_code_data_to_png(grey, 7, 2, png, 1), 0);
    ASSERT_EQ(coder->img_code_png_to_data(png.data(), int(png.size()), w, h, back, 1), 0);
    EXPECT_EQ(back, grey);
    EXPECT_EQ(coder->img_code_data_to_png(rgba, 5, 3, png, 6), 720001);
    EXPECT_EQ(coder->img_code_png_to_data(png.data(), int(png.size()), w, h, back, 6), 720007);
}

class Export : public ::testing::Test {
protected:
    void SetUp() override {
        source = bytesOf(corpus().rotated6);
        sourceBytes.assign(source.begin(), source.end());
        const auto image = ImageUtil::getThumbnail(QString::fromStdString(corpus().rotated6), 0, 0);
        ASSERT_TRUE(image->ok);
        pixels = image->pixels;
        w = image->width;
        h = image->height;
    }
    std::string source;
    std::vector<char> sourceBytes;
    std::vector<char> pixels;
    int w = 0, h = 0;
    testkit::Sandbox box;
};

TEST_F(Export, TypeByExtension) {
    struct Case {
        const char* name;
        const char* file;
        std::string magic;
    };
    const Case cases[] = {
        {"JPEG in capitals", "a.JPG", "\xFF\xD8"},
        {"jpeg", "a.jpeg", "\xFF\xD8"},
        {"unknown extension is JPEG", "a.tiff", "\xFF\xD8"},
        {"PNG", "a.png", "\x89PNG"},
        {"BMP", "a.bmp", "BM"},
        {"PPM", "a.ppm", "P6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = box.file(c.file);
        ASSERT_EQ(ImageCoder::instance()->img_code_export_by_rgba(pixels, sourceBytes, w, h, path), 0);
        EXPECT_EQ(bytesOf(path).substr(0, c.magic.size()), c.magic);
        const auto back = ImageUtil::getThumbnail(QString::fromStdString(path), 0, 0);
        ASSERT_TRUE(back->ok);
        EXPECT_EQ(back->width, w);
        EXPECT_EQ(back->height, h);
    }
    EXPECT_EQ(ImageCoder::instance()->img_code_export_by_rgba(pixels, sourceBytes, w, h,
                                                             box.file("nodot")),
              720007);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(box.file("nodot"))));
    EXPECT_EQ(ImageCoder::exportTypeOf("x.HEIC"), 2);
}

TEST_F(Export, MetadataIsCarriedOverAndTheTurnIsNotRepeated) {
    const std::string path = box.file("out.jpg");
    ASSERT_EQ(ImageCoder::instance()->img_code_export_by_rgba(pixels, sourceBytes, w, h, path), 0);
    const auto back = ImageUtil::getThumbnail(QString::fromStdString(path), 0, 0);
    ASSERT_TRUE(back->ok);
    EXPECT_EQ(back->width, 20);  // upright already: the copied EXIF says orientation 1
    EXPECT_TRUE(isRed(pixelAt(*back, 17, 2)));
    const std::string bytes = bytesOf(path);
    EXPECT_NE(bytes.find("ICC_PROFILE"), std::string::npos);
    EXPECT_NE(bytes.find(std::string("Exif\0\0", 6)), std::string::npos);

    // Density and EXIF tags of the source picture.
    const std::string fromMarked = box.file("from-marked.jpg");
    const std::string markedBytes = bytesOf(corpus().jpeg);
    const std::vector<char> markedSource(markedBytes.begin(), markedBytes.end());
    const auto m = ImageUtil::getThumbnail(QString::fromStdString(corpus().jpeg), 0, 0);
    ASSERT_EQ(ImageCoder::instance()->img_code_export_by_rgba(m->pixels, markedSource, m->width,
                                                             m->height, fromMarked), 0);
    std::string json;
    ASSERT_EQ(ImageCoder::instance()->img_code_get_exif_info(fromMarked, json), 0);
    const QJsonObject info = util::JsonUtil::convertStdStringToJsonObj(json);
    EXPECT_EQ(info.value("width").toInt(), 40);
    EXPECT_EQ(info.value("exif_orientation").toInt(), 1);
    EXPECT_EQ(info.value("densityUnit").toInt(), 1);
    EXPECT_EQ(info.value("xDensity").toInt(), 300);
    EXPECT_EQ(info.value("Make").toString(), "CorpusCam") << json;
    const std::string exportedBytes = bytesOf(fromMarked);
    std::vector<char> exported(exportedBytes.begin(), exportedBytes.end());
    int unit = 0, x = 0, y = 0;
    ASSERT_EQ(ImageCoder::instance()->img_code_get_dpi_info(exported, unit, x, y), 0);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 300);
}

TEST_F(Export, FailedWriteKeepsTheOldFileAndSaysSo) {
    const std::string path = box.file("keep.jpg");
    box.write("keep.jpg", "old");
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int rc = ImageCoder::instance()->img_code_export_by_rgba(pixels, sourceBytes, w, h, path);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(rc, 721119);
    EXPECT_EQ(bytesOf(path), "old");
}

TEST(ImageCoder, JpegThumbnailsAndInformation) {
    auto coder = ImageCoder::instance();
    int w = 100, h = 100;
    std::vector<char> jpg;
    ASSERT_EQ(coder->img_code_get_thumbnail_jpg(corpus().wide, w, h, jpg, true), 0);
    EXPECT_EQ(w, 100);  // the box is not written back
    int dw = 0, dh = 0;
    std::vector<char> rgba;
    ASSERT_EQ(coder->img_code_jpg_to_rgba(jpg.data(), int(jpg.size()), dw, dh, rgba), 0);
    EXPECT_EQ(dw, 100);
    EXPECT_EQ(dh, 50);
    int w2 = 30, h2 = 30;
    ASSERT_EQ(coder->img_code_get_thumbnail_jpg2(corpus().rotated6, w2, h2, jpg, false), 0);
    EXPECT_EQ(w2, 15);
    EXPECT_EQ(h2, 30);
    const auto same = ImageUtil::getThumbnailSame(QString::fromStdString(corpus().rotated6), 30, 30);
    EXPECT_TRUE(same->ok);
    EXPECT_EQ(same->pixels[0], char(0xFF));
    EXPECT_EQ(same->width, 15);
    EXPECT_EQ(coder->img_code_get_thumbnail_jpg(corpus().empty, w, h, jpg, true), 721109);
    EXPECT_EQ(coder->img_code_get_thumbnail_jpg(corpus().text, w, h, jpg, true), 721110);
    std::string json = "untouched";
    EXPECT_EQ(coder->img_code_get_exif_info(corpus().text, json), 721110);
    EXPECT_EQ(json, "untouched");
    // Drawings, fonts and documents are no pictures, whatever library could open them.
    testkit::Sandbox box;
    const std::pair<const char*, std::string> others[] = {
        {"drawing.svg",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>)"},
        {"font.ttf", std::string("\x00\x01\x00\x00\x00\x0c\x03\x31\x00\x03\x31", 11)},
        {"page.ps", "%!PS-Adobe-3.0\n0 0 moveto 4 4 lineto stroke showpage\n"},
        {"page.pdf", "%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n"},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.first);
        const std::string path = box.file(other.first);
        std::ofstream(path, std::ios::binary) << other.second;
        EXPECT_EQ(coder->img_code_get_exif_info(path, json), 721110);
        EXPECT_EQ(coder->img_code_get_thumbnail_jpg(path, w, h, jpg, true), 721110);
    }
    std::vector<char> loaded;
    EXPECT_EQ(coder->img_code_load_img(corpus().empty, loaded), 721109);
    EXPECT_EQ(coder->img_code_load_img(corpus().bmp, loaded), 0);
    EXPECT_EQ(loaded[0], 'B');
    _image_info_t_* info = reinterpret_cast<_image_info_t_*>(1);
    EXPECT_EQ(coder->get_image_info_safely(nullptr, 5, &info), 720002);
    EXPECT_EQ(coder->img_resize_safely(nullptr, nullptr, nullptr, nullptr, nullptr), 720002);
}

}  // namespace
