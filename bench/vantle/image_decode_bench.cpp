// Decoding a large photo into a thumbnail box through the codec binding, against Qt's own
// JPEG reader scaling while it decodes (the peer). Prints the ratio binding / Qt.
#include <benchmark/benchmark.h>
#include <vips/vips8>

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <chrono>
#include <cstdio>
#include <string>

#include "imageviewer/vantle/util/image_util.h"
#include "tools/testkit/sandbox.h"

namespace {

testkit::Sandbox& box() {
    static testkit::Sandbox sandbox("vantle-bench");
    return sandbox;
}

const std::string& photo() {
    static const std::string path = [] {
        VIPS_INIT("bench");
        const std::string p = box().file("photo.jpg");
        // 4000 x 3000 of smooth noise, like a camera picture.
        vips::VImage::gaussnoise(4000, 3000, vips::VImage::option()->set("sigma", 40)->set("mean", 128))
            .cast(VIPS_FORMAT_UCHAR)
            .bandjoin({vips::VImage::xyz(4000, 3000).extract_band(0).cast(VIPS_FORMAT_UCHAR),
                       vips::VImage::xyz(4000, 3000).extract_band(1).cast(VIPS_FORMAT_UCHAR)})
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .jpegsave(p.c_str(), vips::VImage::option()->set("Q", 90));
        return p;
    }();
    return path;
}

void BM_BindingThumbnail(benchmark::State& state) {
    const QString path = QString::fromStdString(photo());
    for (auto _ : state) {
        auto image = util::ImageUtil::getThumbnail(path, 200, 200);
        benchmark::DoNotOptimize(image->pixels.data());
        if (!image->ok) state.SkipWithError("decode failed");
    }
}
BENCHMARK(BM_BindingThumbnail)->Unit(benchmark::kMillisecond);

void BM_QtScaledRead(benchmark::State& state) {
    const QString path = QString::fromStdString(photo());
    for (auto _ : state) {
        QImageReader reader(path);
        reader.setScaledSize(QSize(200, 150));
        QImage image = reader.read().convertToFormat(QImage::Format_RGBA8888);
        benchmark::DoNotOptimize(image.constBits());
        if (image.isNull()) state.SkipWithError("decode failed");
    }
}
BENCHMARK(BM_QtScaledRead)->Unit(benchmark::kMillisecond);

double seconds(void (*run)(const QString&), int rounds) {
    const QString path = QString::fromStdString(photo());
    run(path);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) run(path);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double ours = seconds([](const QString& p) { util::ImageUtil::getThumbnail(p, 200, 200); }, 10);
    const double qt = seconds([](const QString& p) {
        QImageReader reader(p);
        reader.setScaledSize(QSize(200, 150));
        reader.read();
    }, 10);
    std::printf("thumbnail 4000x3000 -> 200x200: binding / Qt scaled read = %.2f\n", ours / qt);
    return 0;
}
