// Decode paths of the codec binding other than the RGBA thumbnail: JPEG thumbnails, bytes to
// pixels, picture information.
#include <QJsonObject>
#include <QtDebug>

#include <cstring>

#include "imageviewer/vantle/util/json_util.h"
#include "imageviewer/vantle/util/sarrowin/image_coder_sdk.h"

namespace util {

namespace {

_img_data_ bytesOf(const char* bytes, int32_t size) {
    _img_data_ data{};
    data.data = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes));
    data.size = size;
    return data;
}

}  // namespace

int32_t ImageCoder::img_code_get_thumbnail_jpg(const std::string& path, int32_t& width,
                                               int32_t& height, std::vector<char>& jpg,
                                               bool usePreview) {
    const QString qpath = QString::fromStdString(path);
    qDebug().noquote() << QStringLiteral("ImageCoder::img_code_get_thumbnail_jpg path = %1 w  = %2 h = %3")
                              .arg(qpath).arg(width).arg(height);
    if (!m_bound) {
        return kImgUnbound;
    }
    std::vector<char> file;
    if (!read_memory_from_file_utf8(path, file) || file.empty()) {
        qCritical().noquote() << QStringLiteral("load file fail, file path:") + qpath;
        return kImgReadFailed;
    }
    const int32_t rc = thumbnailFromSource(path, file, width, height, jpg, usePreview);
    qDebug().noquote() << QStringLiteral("ImageCoder::img_code_get_thumbnail_jpg finish path = ") + qpath;
    return rc;
}

int32_t ImageCoder::thumbnailFromSource(const std::string& path, const std::vector<char>& file,
                                        int32_t boxW, int32_t boxH, std::vector<char>& jpg,
                                        bool usePreview) {
    const QByteArray local = QString::fromStdString(path).toLocal8Bit();
    _img_data_ src = bytesOf(file.data(), int32_t(file.size()));
    src.path = const_cast<char*>(local.constData());
    src.path_len = local.size();
    _image_info_t_* info = nullptr;
    _image_info_t_* previewInfo = nullptr;
    _img_data_* out = nullptr;
    int32_t result = kImgOk;
    [&] {
        int32_t rc = get_image_info_safely(src.data, src.size, &info);
        if (rc != kImgOk) {
            qCritical() << "ImageCoder::img_code_get_thumbnail_jpg get_image_info_safely error";
            result = rc;
            return;
        }
        if (info == nullptr) {
            qCritical() << "get file info fail1";
            result = kImgNoInfo;
            return;
        }
        if (usePreview && info->preview_count > 0 && info->previews &&
            info->previews[0].type == IMG_TYPE_JPEG) {
            qDebug() << "use preview as thumbnail";
            const int32_t chosen =
                choosePreview(info->previews, info->preview_count, boxW, boxH, info->orientation);
            if (chosen >= 0) {
                const _img_preview_& p = info->previews[chosen];
                const bool quarter = info->orientation >= 5 && info->orientation <= 8;
                if (!quarter && p.width < (boxW / 2) * 3) {
                    jpg.assign(reinterpret_cast<char*>(p.data),
                               reinterpret_cast<char*>(p.data) + p.size);
                    return;
                }
                rc = get_image_info_safely(p.data, p.size, &previewInfo);
                if (rc != kImgOk) {
                    qCritical() << "ImageCoder::img_code_get_thumbnail_jpg get_image_info_safely error";
                    result = rc;
                    return;
                }
                if (previewInfo == nullptr) {
                    qCritical() << "get file info fail2";
                    result = kImgNoInfo;
                    return;
                }
                previewInfo->orientation = info->orientation;
                _img_param_ param = img_code_init_imgparam(previewInfo, boxW, boxH, IMG_TYPE_JPEG);
                _img_data_ psrc = bytesOf(reinterpret_cast<char*>(p.data), p.size);
                if (img_resize_safely(&psrc, nullptr, previewInfo, &out, &param) != 0 || !out) {
                    qCritical() << "img_decode error1!";
                    result = kImgThumbFailed;
                    return;
                }
                jpg.assign(reinterpret_cast<char*>(out->data),
                           reinterpret_cast<char*>(out->data) + out->size);
                return;
            }
        }
        _img_param_ param = img_code_init_imgparam(info, boxW, boxH, IMG_TYPE_JPEG);
        if (img_resize_safely(&src, nullptr, info, &out, &param) != 0 || !out) {
            qCritical() << "img_decode error2!";
            result = kImgThumbFailed;
            return;
        }
        jpg.assign(reinterpret_cast<char*>(out->data), reinterpret_cast<char*>(out->data) + out->size);
    }();
    if (info) m_free_img_info(info);
    if (previewInfo) m_free_img_info(previewInfo);
    if (out) m_img_data_free(out);
    return result;
}

static int32_t thumbnailThenJpeg(ImageCoder& coder, const std::string& path, int32_t& width,
                                 int32_t& height, std::vector<char>& jpg, const char* name) {
    const QString qpath = QString::fromStdString(path);
    const QString pattern = QStringLiteral("ImageCoder::%1 path = %2 w  = %3 h = %4");
    qDebug().noquote() << pattern.arg(QLatin1String(name), qpath).arg(width).arg(height);
    ImagePixelInfo pixel;
    pixel.width = width;
    pixel.height = height;
    std::vector<char> rgba;
    int32_t rc = int32_t(coder.img_code_get_thumbnail_rgba(path, pixel, rgba, PicRectFit));
    width = pixel.width;
    height = pixel.height;
    if (rc == kImgOk) {
        qDebug().noquote() << pattern.arg(QStringLiteral("after get_thumbnail_rgba").mid(0), qpath)
                                  .arg(width).arg(height);
        rc = coder.img_code_rgba_to_jpg(rgba, width, height, width, height, jpg);
        qDebug().noquote() << pattern.arg(QStringLiteral("after rgba_to_jpg"), qpath).arg(width).arg(height);
    }
    qDebug().noquote() << QStringLiteral("ImageCoder::%1 finish path = ").arg(QLatin1String(name)) + qpath;
    return rc;
}

int32_t ImageCoder::img_code_get_thumbnail_jpg2(const std::string& path, int32_t& width,
                                                int32_t& height, std::vector<char>& jpg, bool) {
    return thumbnailThenJpeg(*this, path, width, height, jpg, "img_code_get_thumbnail_jpg2");
}

int32_t ImageCoder::img_code_get_resized_jpg_by_rgba(const std::string& path, int32_t& width,
                                                     int32_t& height, std::vector<char>& jpg,
                                                     bool) {
    return thumbnailThenJpeg(*this, path, width, height, jpg, "img_code_get_resized_jpg_by_rgba");
}

int32_t ImageCoder::img_code_jpg_to_rgba(const char* bytes, int32_t size, int32_t& width,
                                         int32_t& height, std::vector<char>& rgba) {
    _image_info_t_* info = nullptr;
    int32_t rc = get_image_info_safely(reinterpret_cast<const uint8_t*>(bytes), size, &info);
    if (rc != kImgOk) {
        qCritical() << "ImageCoder::img_code_jpg_to_rgba get_image_info_safely error";
        return rc;
    }
    if (info == nullptr) {
        qCritical() << "get file info fail";
        return kImgNoInfo;
    }
    if (width < 1 || height < 1) {
        width = height = 32768;
    }
    _img_param_ param = img_code_init_imgparam(info, width, height, IMG_TYPE_JPEG);
    _img_data_ src = bytesOf(bytes, size);
    _img_buf_* frame = nullptr;
    int32_t result = kImgOk;
    rc = m_img_resize_to_frame(&src, info, &frame, &param);
    if (rc != 0 || frame == nullptr) {
        qCritical() << "img_decode error!";
        result = kImgDecodeFailed;
    } else if (frame->pix_fmt != PIX_FMT_RGBA &&
               m_img_scale3(&frame, PIX_FMT_RGBA, 2, frame->width, frame->height, 2) != 0) {
        qCritical() << "_img_code_img_scale3 error!";
        result = kImgScaleFailed;
    } else {
        copyRows(frame, 4, rgba);
        width = frame->width;
        height = frame->height;
    }
    if (frame) m_img_buf_free(&frame);
    m_free_img_info(info);
    return result;
}

int32_t ImageCoder::img_code_png_to_data(const char* bytes, int32_t size, int32_t& width,
                                         int32_t& height, std::vector<char>& out, int32_t pixFmt) {
    _image_info_t_* info = nullptr;
    int32_t rc = get_image_info_safely(reinterpret_cast<const uint8_t*>(bytes), size, &info);
    if (rc != kImgOk) {
        qCritical() << "ImageCoder::img_code_png_to_data get_image_info_safely error";
        return rc;
    }
    if (info == nullptr) {
        qCritical() << "ImageCoder::img_code_png_to_data get file info fail";
        return kImgNoInfo;
    }
    _img_param_ param = img_code_init_imgparam(info, info->width, info->height, IMG_TYPE_PNG);
    _img_data_ src = bytesOf(bytes, size);
    _img_buf_* frame = nullptr;
    int32_t result = kImgOk;
    rc = m_img_decode(&src, info, &frame, &param);
    if (rc != 0 || frame == nullptr) {
        qCritical() << "ImageCoder::img_code_png_to_data img_decode error!";
        result = kImgDecodeFailed;
    } else if (frame->pix_fmt != pixFmt &&
               m_img_scale3(&frame, pixFmt, 2, frame->width, frame->height, 2) != 0) {
        qCritical() << "ImageCoder::img_code_png_to_data _img_code_img_scale3 error!";
        result = kImgScaleFailed;
    } else if (pixFmt != PIX_FMT_GRAY8 && pixFmt != PIX_FMT_RGBA) {
        qCritical().noquote() << QStringLiteral("ImageCoder::img_code_png_to_data Unsupported pixel format = ") +
                                     QString::number(pixFmt);
        result = kImgBadPathOrFormat;
    } else {
        copyRows(frame, pixFmt == PIX_FMT_RGBA ? 4 : 1, out);
        width = frame->width;
        height = frame->height;
    }
    if (frame) m_img_buf_free(&frame);
    m_free_img_info(info);
    return result;
}

int32_t ImageCoder::img_code_get_exif_info(const std::string& path, std::string& json) {
    const QString qpath = QString::fromStdString(path);
    std::vector<char> file;
    if (!read_memory_from_file_utf8(path, file) || file.empty()) {
        qCritical().noquote() << QStringLiteral("load file fail, file path: ") + qpath;
        return kImgReadFailed;
    }
    _image_info_t_* info = nullptr;
    const int32_t rc = get_image_info_safely(reinterpret_cast<const uint8_t*>(file.data()),
                                             int32_t(file.size()), &info);
    if (rc != kImgOk) {
        qCritical() << "ImageCoder::img_code_get_exif_info get_image_info_safely error";
        return rc;
    }
    if (info == nullptr) {
        qCritical().noquote() << QStringLiteral("get file info fail: ") + qpath;
        return kImgNoInfo;
    }
    QJsonObject object;
    object.insert(QStringLiteral("width"), info->width);
    object.insert(QStringLiteral("height"), info->height);
    object.insert(QStringLiteral("exif_orientation"), info->orientation);
    for (int32_t i = 0; info->exif && i < info->exif_count; ++i) {
        const char* key = info->exif[2 * i];
        const char* value = info->exif[2 * i + 1];
        object.insert(QString::fromLatin1(key ? key : ""), QString::fromUtf8(value ? value : ""));
    }
    object.insert(QStringLiteral("densityUnit"), info->density_unit);
    object.insert(QStringLiteral("xDensity"), int(info->x_density));
    object.insert(QStringLiteral("yDensity"), int(info->y_density));
    json = JsonUtil::convertJsonObjToString(object).toUtf8().toStdString();
    m_free_img_info(info);
    return kImgOk;
}

int32_t ImageCoder::img_code_get_dpi_info(std::vector<char>& bytes, int32_t& unit, int32_t& x,
                                          int32_t& y) {
    _image_info_t_* info = nullptr;
    const int32_t rc = get_image_info_safely(reinterpret_cast<const uint8_t*>(bytes.data()),
                                             int32_t(bytes.size()), &info);
    if (rc != kImgOk) {
        qCritical() << "ImageCoder::img_code_get_dpi_info get_image_info_safely error";
        return rc;
    }
    if (info == nullptr) {
        return kImgNoInfo;
    }
    unit = info->density_unit;
    x = info->x_density;
    y = info->y_density;
    m_free_img_info(info);
    return kImgOk;
}

}  // namespace util
