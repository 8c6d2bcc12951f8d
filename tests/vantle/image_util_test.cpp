#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include "imageviewer/vantle/util/image_util.h"
#include "tests/vantle/image_corpus.h"
#include "tools/testkit/sandbox.h"

using util::Image;
using util::ImageUtil;

namespace {

// A 3 x 2 picture whose pixels are numbered 1..6 row by row (in the red byte).
std::shared_ptr<Image> numbered() {
    auto image = std::make_shared<Image>();
    image->width = 3;
    image->height = 2;
    image->userValue = 7;
    image->userValue2 = 8;
    image->path = "p";
    for (int i = 1; i <= 6; ++i) {
        image->pixels.insert(image->pixels.end(), {char(i), 0, 0, char(255)});
    }
    return image;
}

std::vector<int> reds(const Image& image) {
    std::vector<int> out;
    for (size_t i = 0; i < image.pixels.size(); i += 4) out.push_back(image.pixels[i]);
    return out;
}

TEST(ImageUtil, QuarterTurns) {
    struct Case {
        int angle;
        int width, height;
        std::vector<int> order;
    };
    const Case cases[] = {
        {90, 2, 3, {4, 1, 5, 2, 6, 3}},
        {180, 3, 2, {6, 5, 4, 3, 2, 1}},
        {270, 2, 3, {3, 6, 2, 5, 1, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        const auto turned = ImageUtil::rotateImage(numbered(), c.angle);
        ASSERT_NE(turned, nullptr);
        EXPECT_EQ(turned->width, c.width);
        EXPECT_EQ(turned->height, c.height);
        EXPECT_EQ(reds(*turned), c.order);
        EXPECT_TRUE(turned->ok);
        EXPECT_EQ(turned->userValue, 7);
        EXPECT_EQ(turned->userValue2, 8);
    }
    EXPECT_EQ(ImageUtil::rotateImage(numbered(), 45), nullptr);
    EXPECT_EQ(ImageUtil::rotateImage(numbered(), -90), nullptr);
    EXPECT_EQ(ImageUtil::rotateImage(nullptr, 90), nullptr);
    auto ragged = numbered();
    ragged->pixels.push_back(0);
    EXPECT_EQ(ImageUtil::rotateImage(ragged, 90), nullptr);
    auto empty = numbered();
    empty->pixels.clear();
    EXPECT_EQ(ImageUtil::rotateImage(empty, 90), nullptr);
}

TEST(ImageUtil, ConvertRgbLayouts) {
    struct Case {
        const char* name;
        QImage::Format from;
        QImage::Format to;
        int channels;
    };
    const Case cases[] = {
        {"RGB888 as it is", QImage::Format_RGB888, QImage::Format_RGB888, 3},
        {"RGBA8888 as it is", QImage::Format_RGBA8888, QImage::Format_RGBA8888, 4},
        {"grey to RGB888", QImage::Format_Grayscale8, QImage::Format_RGB888, 3},
        {"BGR888 swapped", QImage::Format_BGR888, QImage::Format_BGR888, 3},
        {"ARGB32 to RGBA8888", QImage::Format_ARGB32, QImage::Format_RGBA8888, 4},
        {"indexed to RGBA8888", QImage::Format_Indexed8, QImage::Format_RGBA8888, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage source(4, 2, c.from);
        if (c.from == QImage::Format_Indexed8) {
            source.setColorTable({qRgb(10, 20, 30)});
            source.fill(0);
        } else {
            source.fill(QColor(10, 20, 30));
        }
        QImage out;
        int channels = 0;
        ASSERT_TRUE(ImageUtil::convertRGB(source, out, &channels));
        EXPECT_EQ(out.format(), c.to);
        EXPECT_EQ(channels, c.channels);
        if (c.from != QImage::Format_Grayscale8) {
            // Bytes in red, green, blue order whatever the source layout was.
            const uchar* p = out.constScanLine(0);
            EXPECT_EQ(p[0], 10);
            EXPECT_EQ(p[2], 30);
        }
    }
    QImage out;
    int channels = 9;
    EXPECT_FALSE(ImageUtil::convertRGB(QImage(), out, &channels));
    EXPECT_EQ(channels, 9);
    EXPECT_FALSE(ImageUtil::convertRGB(QImage(2, 2, QImage::Format_RGB888), out, nullptr));
}

TEST(ImageUtil, ThumbnailFilesAndSaving) {
    testkit::Sandbox box;
    box.write("zero.jpg", "");
    EXPECT_FALSE(ImageUtil::isValidImageThumbnail(QString::fromStdString(box.file("zero.jpg"))));
    EXPECT_FALSE(ImageUtil::isValidImageThumbnail(QString::fromStdString(vantle_test::corpus().text)));
    EXPECT_TRUE(ImageUtil::isValidImageThumbnail(QString::fromStdString(vantle_test::corpus().png_alpha)));
    const auto missing = ImageUtil::getThumbnail(QString::fromStdString(box.file("none.jpg")), 9, 9);
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->ok);
    EXPECT_EQ(missing->errorCode, 721109);

    const QString saved = QString::fromStdString(box.file("saved.jpg"));
    box.write("saved.jpg", "old");
    std::vector<char> rgba(6 * 4 * 4, char(200));
    ASSERT_TRUE(ImageUtil::saveRgbaToFile(saved, rgba, 6, 4));
    const auto back = ImageUtil::getThumbnail(saved, 0, 0);
    ASSERT_TRUE(back->ok);
    EXPECT_EQ(back->width, 6);
}

TEST(ImageUtil, CacheNamesAndThumbnailAddresses) {
    testkit::Sandbox box;
    const QString folder = QString::fromStdString(box.path()) + "/imageCache/thumb";
    const QString a = ImageUtil::localThumbnailPathIn(folder, "/pics/a b.jpg", "small");
    const QString b = ImageUtil::localThumbnailPathIn(folder, "/pics/a b.jpg", "large");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, ImageUtil::localThumbnailPathIn(folder, "/pics/a b.jpg", "small"));
    const QString key = ImageUtil::cacheKey("/pics/a b.jpg", "small");
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(a, folder + "/" + key.left(2) + "/" + key);
    EXPECT_TRUE(QFileInfo(folder + "/" + key.left(2)).isDir());
    box.write("blocked", "a file where a folder should be");
    EXPECT_EQ(ImageUtil::localThumbnailPathIn(QString::fromStdString(box.file("blocked")), "/x", "y"), "");
    const QString tmp = ImageUtil::localTmpPathIn(folder, "/pics/a b.jpg", "o", true);
    EXPECT_TRUE(tmp.endsWith("/a b.jpg"));
    EXPECT_TRUE(QFileInfo(QFileInfo(tmp).absolutePath()).isDir());

    const QString small = ImageUtil::serverThumbnailAddress(false, "/my pics/%1.jpg", "88", false);
    EXPECT_TRUE(small.startsWith("https://"));
    EXPECT_TRUE(small.contains("/rest/2.0/zdx/thumbnail?method=generate&app_id=47120896&ec=1"
                               "&quality=80&height=144&width=144&path=%2fmy%20pics%2f%251%2ejpg"
                               "&cid=88&product_type=enterprisespace"))
        << small.toStdString();
    const QString large = ImageUtil::serverThumbnailAddress(true, "1234", "88", true);
    EXPECT_TRUE(large.contains("quality=100&height=1600&width=1600&fsid=1234&cid=88&"));
}

}  // namespace
