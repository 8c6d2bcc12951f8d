#include "imageviewer/vantle/util/image_util.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QtDebug>

#include <cstring>

#include "imageviewer/vantle/util/file_util.h"
#include "imageviewer/vantle/util/param_info_manager.h"
#include "imageviewer/vantle/util/sarrowin/image_coder_sdk.h"
#include "imageviewer/vantle/util/util.h"

namespace util {

std::shared_ptr<Image> ImageUtil::getThumbnail(const QString& path, int width, int height) {
    auto image = std::make_shared<Image>();
    image->path = path;
    ImagePixelInfo pixel;
    pixel.width = width;
    pixel.height = height;
    const int64_t result = ImageCoder::instance()->img_code_get_thumbnail_rgba(
        path.toUtf8().toStdString(), pixel, image->pixels, PicRectFit);
    image->errorCode = int32_t(uint32_t(uint64_t(result) & 0xFFFFFFFFu));
    image->codecError = int32_t(uint32_t(uint64_t(result) >> 32));
    image->ok = image->errorCode == 0;
    image->width = pixel.width;
    image->height = pixel.height;
    image->sourceWidth = pixel.sourceWidth;
    image->sourceHeight = pixel.sourceHeight;
    image->reserved = 0;
    return image;
}

std::shared_ptr<Image> ImageUtil::getDetectThumbnail(const QString& path, int width, int height) {
    auto image = std::make_shared<Image>();
    image->path = path;
    ImagePixelInfo pixel;
    pixel.width = width;
    pixel.height = height;
    const int64_t result = ImageCoder::instance()->img_code_get_thumbnail_rgba(
        path.toUtf8().toStdString(), pixel, image->pixels, PicRectFill);
    image->ok = (uint64_t(result) & 0xFFFFFFFFu) == 0;
    image->width = pixel.width;
    image->height = pixel.height;
    image->sourceWidth = pixel.sourceWidth;
    image->sourceHeight = pixel.sourceHeight;
    return image;
}

std::shared_ptr<Image> ImageUtil::getThumbnailSame(const QString& path, int width, int height) {
    auto image = std::make_shared<Image>();
    image->path = path;
    int32_t w = width;
    int32_t h = height;
    image->ok = ImageCoder::instance()->img_code_get_resized_jpg_by_rgba(
                    path.toUtf8().toStdString(), w, h, image->pixels, true) == 0;
    image->width = w;
    image->height = h;
    return image;
}

bool ImageUtil::saveRgbaToFile(const QString& path, const std::vector<char>& rgba, int width,
                               int height) {
    if (FileUtil::exist(path)) {
        FileUtil::removeFile(path);
    }
    std::vector<char> jpg;
    ImageCoder::instance()->img_code_rgba_to_jpg(rgba, width, height, jpg);
    return FileUtil::writeCharVector(path, jpg);
}

std::shared_ptr<Image> ImageUtil::rotateImage(const std::shared_ptr<Image>& image, int angle) {
    QElapsedTimer timer;
    timer.start();
    if (!image) {
        return nullptr;
    }
    const size_t count = size_t(image->width) * size_t(image->height);
    if (image->width <= 0 || image->height <= 0 || image->pixels.size() % count != 0) {
        return nullptr;
    }
    if (angle != 90 && angle != 180 && angle != 270) {
        return nullptr;
    }
    const size_t bpp = image->pixels.size() / count;
    auto out = std::make_shared<Image>();
    out->pixels.assign(image->pixels.size(), 0);
    out->userValue = image->userValue;
    out->userValue2 = image->userValue2;
    out->sourceWidth = image->sourceWidth;
    out->sourceHeight = image->sourceHeight;
    out->path = image->path;
    out->ok = true;
    out->width = angle == 180 ? image->width : image->height;
    out->height = angle == 180 ? image->height : image->width;
    if (image->pixels.empty() || out->pixels.empty()) {
        qDebug() << "the srcPtr or destPtr error";
        return nullptr;
    }
    const int W = image->width;
    const int H = image->height;
    const char* src = image->pixels.data();
    char* dst = out->pixels.data();
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            int nx = 0;
            int ny = 0;
            if (angle == 90) {
                nx = H - 1 - y;
                ny = x;
            } else if (angle == 180) {
                nx = W - 1 - x;
                ny = H - 1 - y;
            } else {
                nx = y;
                ny = W - 1 - x;
            }
            std::memcpy(dst + (size_t(ny) * size_t(out->width) + size_t(nx)) * bpp,
                        src + (size_t(y) * size_t(W) + size_t(x)) * bpp, bpp);
        }
    }
    qDebug().noquote() << QString::fromUtf8("旋转耗时:") +
                              QString::number(timer.nsecsElapsed() / 1000000) + "ms";
    return out;
}

bool ImageUtil::convertRGB(const QImage& source, QImage& destination, int* channels) {
    if (channels == nullptr || source.isNull()) {
        return false;
    }
    switch (source.format()) {
        case QImage::Format_RGB888:
            destination = source;
            *channels = 3;
            break;
        case QImage::Format_RGBA8888:
            destination = source;
            *channels = 4;
            break;
        case QImage::Format_Grayscale8:
            destination = source.convertToFormat(QImage::Format_RGB888);
            *channels = 3;
            break;
        case QImage::Format_BGR888:
            destination = source.rgbSwapped();
            *channels = 3;
            break;
        default:
            destination = source.convertToFormat(QImage::Format_RGBA8888);
            *channels = 4;
            break;
    }
    return true;
}

bool ImageUtil::isValidImageThumbnail(const QString& path) {
    QImageReader reader(path);
    return reader.canRead();
}

QString ImageUtil::cacheKey(const QString& cloudPath, const QString& distinguish) {
    return QString::fromLatin1(
        QCryptographicHash::hash((cloudPath + QLatin1Char('_') + distinguish).toUtf8(),
                                 QCryptographicHash::Md5)
            .toHex());
}

QString ImageUtil::localThumbnailPathIn(const QString& folder, const QString& cloudPath,
                                        const QString& distinguish) {
    const QString key = cacheKey(cloudPath, distinguish);
    const QString sub = folder + QLatin1Char('/') + key.left(2);
    if (!QFileInfo(sub).isDir() && !QDir().mkpath(sub)) {
        return QString();
    }
    return sub + QLatin1Char('/') + key;
}

QString ImageUtil::localTmpPathIn(const QString& folder, const QString& cloudPath,
                                  const QString& distinguish, bool create) {
    const QString key = cacheKey(cloudPath, distinguish);
    const QString holder = folder + QLatin1Char('/') + key.left(2) + QLatin1Char('/') + key;
    if (create && !QFileInfo(holder).isDir()) {
        QDir().mkpath(holder);
    }
    return holder + QLatin1Char('/') + QFileInfo(cloudPath).fileName();
}

QString ImageUtil::serverThumbnailAddress(bool byFsid, const QString& value, const QString& cid,
                                          bool large) {
    const QString query =
        byFsid ? QStringLiteral("method=generate&app_id=47120896&ec=1&quality=%1&height=%2&width=%3"
                                "&fsid=%4&cid=%5&product_type=enterprisespace")
               : QStringLiteral("method=generate&app_id=47120896&ec=1&quality=%1&height=%2&width=%3"
                                "&path=%4&cid=%5&product_type=enterprisespace");
    const QString quality = large ? QStringLiteral("100") : QStringLiteral("80");
    const QString size = large ? QStringLiteral("1600") : QStringLiteral("144");
    // One substitution pass: a placeholder inside a value stays as it is.
    const QString filled =
        query.arg(quality, size, size, byFsid ? value : Util::urlEncode(value), cid);
    return QStringLiteral("https://") + QStringLiteral(VANTLE_THUMB_HOST) +
           QStringLiteral("/rest/2.0/zdx/thumbnail?") + filled;
}

QString ImageUtil::formatLocalThumbnailPath(const QString& cloudPath, const QString& distinguish,
                                            bool preview) {
    const QString folder = Singleton<ParamInfoManager>::instance()->getImageCachePath(
        preview ? QStringLiteral("preview") : QStringLiteral("thumb"));
    return localThumbnailPathIn(folder, cloudPath, distinguish);
}

QString ImageUtil::formatCumbrelLocalTmpPath(const QString& cloudPath, const QString& distinguish,
                                             bool create) {
    const QString folder = Singleton<ParamInfoManager>::instance()->getImageOriginalPath();
    return localTmpPathIn(folder, cloudPath, distinguish, create);
}

QString ImageUtil::formatServerThumbnailPath(const QString& cloudPath, bool large) {
    return serverThumbnailAddress(false, cloudPath, Singleton<ParamInfoManager>::instance()->getCid(), large);
}

QString ImageUtil::formatServerThumbnailPathByFsid(const QString& fsid, bool large) {
    return serverThumbnailAddress(true, fsid, Singleton<ParamInfoManager>::instance()->getCid(), large);
}

}  // namespace util
