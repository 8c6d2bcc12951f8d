// A picture decoded into a 200 x 200 thumbnail box as RGBA pixels: through the codec binding,
// against Qt's own reader scaling while it decodes (the peer), the RGBA conversion counted on
// both sides. Pictures: a 12-megapixel JPEG, a 50-megapixel JPEG, a PNG, and a HEIC when
// both sides can read one here. Rounds alternate through the shared helper.
#include <vips/vips8>

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <string>

#include "bench/bench_pair.h"
#include "imageviewer/vantle/util/image_util.h"
#include "tools/testkit/sandbox.h"

namespace {

testkit::Sandbox& box() {
    static testkit::Sandbox sandbox("vantle-bench");
    return sandbox;
}

// Smooth noise with gradients, like a camera picture.
vips::VImage picture(int width, int height) {
    return vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 40)->set("mean", 128))
        .cast(VIPS_FORMAT_UCHAR)
        .bandjoin({vips::VImage::xyz(width, height).extract_band(0).cast(VIPS_FORMAT_UCHAR),
                   vips::VImage::xyz(width, height).extract_band(1).cast(VIPS_FORMAT_UCHAR)})
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

bool binding_thumbnail(const QString& path) {
    auto image = util::ImageUtil::getThumbnail(path, 200, 200);
    return image->ok && !image->pixels.empty();
}

bool qt_thumbnail(const QString& path) {
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid()) {
        reader.setScaledSize(size.scaled(200, 200, Qt::KeepAspectRatio));
    }
    const QImage image = reader.read().convertToFormat(QImage::Format_RGBA8888);
    return !image.isNull();
}

void compare(const std::string& title, const std::string& file) {
    const QString path = QString::fromStdString(file);
    if (!binding_thumbnail(path) || !qt_thumbnail(path)) {
        std::printf("%s: not readable by both sides here, skipped\n", title.c_str());
        return;
    }
    bench::Pair(title + " into a 200 x 200 box, RGBA", "binding", "Qt scaled")
        .unit("ms")
        .run_costs([&] { return bench::seconds_of([&] { binding_thumbnail(path); }) * 1000; },
                   [&] { return bench::seconds_of([&] { qt_thumbnail(path); }) * 1000; });
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    VIPS_INIT("bench");
    const std::string jpeg = box().file("photo.jpg");
    const std::string large = box().file("large.jpg");
    const std::string png = box().file("photo.png");
    const std::string heic = box().file("photo.heic");
    picture(4000, 3000).jpegsave(jpeg.c_str(), vips::VImage::option()->set("Q", 90));
    picture(8660, 5774).jpegsave(large.c_str(), vips::VImage::option()->set("Q", 90));
    picture(4000, 3000).pngsave(png.c_str());
    bool have_heic = true;
    try {
        picture(4000, 3000).heifsave(heic.c_str(), vips::VImage::option()->set("Q", 90));
    } catch (const vips::VError&) {
        have_heic = false;
    }
    compare("JPEG 4000 x 3000", jpeg);
    compare("JPEG 8660 x 5774 (50 MP)", large);
    compare("PNG 4000 x 3000", png);
    if (have_heic) {
        compare("HEIC 4000 x 3000", heic);
    } else {
        std::printf("HEIC: libvips here cannot write one, skipped\n");
    }
    return 0;
}
