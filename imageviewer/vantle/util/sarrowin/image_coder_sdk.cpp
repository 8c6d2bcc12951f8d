#include "imageviewer/vantle/util/sarrowin/image_coder_sdk.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QtDebug>

#include <cstring>
#include <exception>

namespace util {

namespace {

int64_t packResult(int32_t code, int32_t codec) {
    return int64_t(uint64_t(uint32_t(codec)) << 32 | uint32_t(code));
}

}  // namespace

bool read_memory_from_file_utf8(const QString& path, std::vector<char>& out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    out.assign(bytes.constBegin(), bytes.constEnd());
    return true;
}

bool read_memory_from_file_utf8(const std::string& path, std::vector<char>& out) {
    return read_memory_from_file_utf8(QString::fromStdString(path), out);
}

ImageCoder::ImageCoder() { initialize(); }

ImageCoder::~ImageCoder() = default;

int32_t ImageCoder::initialize() {
    m_library.setFileName(QCoreApplication::applicationDirPath() +
                          QStringLiteral("/../Frameworks/libsarrowin.so"));
    if (!m_library.load()) {
        qInfo() << "Failed to load sarrowin library";
        return kImgUnbound;
    }
    qInfo() << "ImageCoder initialize success.";
    struct Binding {
        const char* name;
        QFunctionPointer* slot;
    };
#define VANTLE_BIND(fn) Binding{#fn, reinterpret_cast<QFunctionPointer*>(&m_##fn)}
    const Binding bindings[] = {
        VANTLE_BIND(get_img_info),     VANTLE_BIND(get_img_type),
        VANTLE_BIND(img_resize),       VANTLE_BIND(free_img_info),
        VANTLE_BIND(img_data_free),    VANTLE_BIND(img_buf_alloc),
        VANTLE_BIND(img_get_buf),      VANTLE_BIND(img_malloc),
        VANTLE_BIND(img_buf_free),     VANTLE_BIND(img_scale),
        VANTLE_BIND(img_scale3),       VANTLE_BIND(img_decode),
        VANTLE_BIND(img_resize_to_frame), VANTLE_BIND(img_encode),
        VANTLE_BIND(img_param_calc),   VANTLE_BIND(img_rotate),
        VANTLE_BIND(free_img_ext_info), VANTLE_BIND(img_overlay_rgba),
        VANTLE_BIND(jpeg_set_density), VANTLE_BIND(exif_copy),
        VANTLE_BIND(get_icc),          VANTLE_BIND(jpeg_add_icc),
        VANTLE_BIND(img_buf_dup_icc),  VANTLE_BIND(img_preview),
        VANTLE_BIND(img_thumb_data_free), VANTLE_BIND(img_api_global_init),
    };
#undef VANTLE_BIND
    for (const Binding& b : bindings) {
        *b.slot = m_library.resolve(b.name);
        if (*b.slot == nullptr) {
            const char* shown = std::strcmp(b.name, "exif_copy") == 0 ? "copy_meta_info" : b.name;
            qInfo().noquote() << QStringLiteral("Failed to load function ") + shown;
            return kImgUnbound;
        }
    }
    m_img_api_global_init();
    m_bound = true;
    qInfo() << "image coder load funtions success.";
    return kImgOk;
}

void ImageCoder::uninitialize() { qInfo() << "ImageCoder uninitialize"; }

bool ImageCoder::previewReplacesPicture(int32_t type, int32_t pw, int32_t ph, int32_t w,
                                        int32_t h) {
    return type == IMG_TYPE_JPEG && (pw >= w * 9 / 10 || ph >= h * 9 / 10);
}

int32_t ImageCoder::choosePreview(const _img_preview_* previews, int32_t count, int32_t boxWidth,
                                  int32_t boxHeight, int32_t orientation) {
    const bool quarter = orientation >= 5 && orientation <= 8;
    for (int32_t i = 0; previews != nullptr && i < count; ++i) {
        const int32_t w = quarter ? previews[i].height : previews[i].width;
        const int32_t h = quarter ? previews[i].width : previews[i].height;
        if (w >= boxWidth || h >= boxHeight) {
            return i;
        }
    }
    return -1;
}

void ImageCoder::thumbnailBox(int32_t w, int32_t h, PicRectType rectType, int32_t& boxWidth,
                              int32_t& boxHeight) {
    if (boxWidth < 1 || boxHeight < 1) {
        boxWidth = boxHeight = 32768;
        return;
    }
    if (rectType != PicRectFill) {
        return;
    }
    if (w < boxWidth || h < boxHeight) {
        boxWidth = boxHeight = 4096;
    } else if (w > h) {
        boxWidth = boxHeight = w * boxHeight / h;
    } else {
        boxWidth = boxHeight = h * boxWidth / w;
    }
}

void ImageCoder::setIcc(_img_param_& param, const _image_info_t_* info) {
    if (info->icc_size <= 0 || info->icc == nullptr) {
        return;
    }
    param.src_icc = info->icc->data;
    param.src_icc_size = info->icc->size;
    int32_t size = 0;
    param.dst_icc = m_get_icc(1, &size);
    param.dst_icc_size = size;
}

void ImageCoder::copyRows(const _img_buf_* frame, int32_t bytesPerPixel, std::vector<char>& out) {
    const size_t row = size_t(frame->width) * size_t(bytesPerPixel);
    out.resize(row * size_t(frame->height));
    for (int32_t y = 0; y < frame->height; ++y) {
        // Each row starts at its stride: padded rows are not skewed.
        std::memcpy(out.data() + row * size_t(y),
                    frame->planes[0] + size_t(y) * size_t(frame->stride[0]), row);
    }
}

int32_t ImageCoder::get_image_info_safely(const uint8_t* bytes, int32_t size,
                                          _image_info_t_** info) {
    if (info == nullptr || bytes == nullptr) {
        logassert(__FILE__, __LINE__, false, "");
        return kImgNoInput;
    }
    if (!m_bound) {
        return kImgUnbound;
    }
    try {
        *info = m_get_img_info(bytes, size);
        return kImgOk;
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("ImageCoder::get_image_info_safely error = ") +
                                     QString::fromLocal8Bit(e.what());
    } catch (...) {
        qCritical().noquote() << "ImageCoder::get_image_info_safely error = unknown";
    }
    *info = nullptr;
    return kImgInfoThrew;
}

int32_t ImageCoder::img_resize_safely(_img_data_* src, _img_data_* second, _image_info_t_* info,
                                      _img_data_** out, _img_param_* param) {
    if (src == nullptr) {
        logassert(__FILE__, __LINE__, false, "");
        return kImgNoInput;
    }
    if (!m_bound) {
        return kImgUnbound;
    }
    try {
        return m_img_resize(src, second, info, out, param);
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("ImageCoder::img_resize_safely error = ") +
                                     QString::fromLocal8Bit(e.what());
    } catch (...) {
        qCritical() << "ImageCoder::img_resize_safely Unknown error occurred";
    }
    if (out) {
        *out = nullptr;
    }
    return kImgResizeThrew;
}

_img_param_ ImageCoder::img_code_init_imgparam(const _image_info_t_* info, int32_t boxWidth,
                                               int32_t boxHeight, int32_t type) {
    _img_param_ param{};
    if (info) {
        param.src_width = info->width;
        param.src_height = info->height;
        param.orientation = info->orientation;
    }
    param.box_width = boxWidth;
    param.box_height = boxHeight;
    param.mode60 = 1;
    param.quality = 100;
    param.out_type = type;
    param.mode100 = 3;
    param.mode112 = 1;
    if (m_bound) {
        m_img_param_calc(&param);
    }
    return param;
}

int64_t ImageCoder::img_code_get_thumbnail_rgba(const std::string& path, ImagePixelInfo& pixel,
                                                std::vector<char>& rgba, PicRectType rectType) {
    const QString qpath = QString::fromStdString(path);
    qInfo().noquote() << QStringLiteral("ImageCoder::img_code_get_thumbnail_rgba path = %1 w = %2, h = %3")
                             .arg(qpath).arg(pixel.width).arg(pixel.height);
    QElapsedTimer timer;
    timer.start();
    int64_t result = kImgOk;
    std::vector<char> file;
    _image_info_t_* info = nullptr;
    _image_info_t_* previewInfo = nullptr;
    _img_data_* preview = nullptr;
    _img_buf_* frame = nullptr;
    [&] {
        if (!m_bound) {
            result = kImgUnbound;
            return;
        }
        if (!read_memory_from_file_utf8(path, file) || file.empty()) {
            qInfo().noquote() << QStringLiteral("load file fail, file path: ") + qpath;
            result = kImgReadFailed;
            return;
        }
        _img_data_ src{};
        const QByteArray local = qpath.toLocal8Bit();
        src.data = reinterpret_cast<uint8_t*>(file.data());
        src.size = int32_t(file.size());
        src.path = const_cast<char*>(local.constData());
        src.path_len = local.size();
        int32_t rc = get_image_info_safely(src.data, src.size, &info);
        if (rc != kImgOk) {
            qCritical() << "ImageCoder::img_code_get_thumbnail_rgba get_image_info_safely error";
            result = rc;
            return;
        }
        if (info == nullptr) {
            qCritical() << "get file info fail";
            result = kImgNoInfo;
            return;
        }
        pixel.sourceWidth = info->width;
        pixel.sourceHeight = info->height;
        _image_info_t_* use = info;
        if (m_img_preview(&src, info, &preview) == 0 && preview != nullptr) {
            rc = get_image_info_safely(preview->data, preview->size, &previewInfo);
            if (rc != kImgOk) {
                qDebug() << "ImageCoder::img_code_get_thumbnail_rgba get_image_info_safely error";
                result = rc;
                return;
            }
            if (previewInfo && previewReplacesPicture(previewInfo->type, previewInfo->width,
                                                      previewInfo->height, info->width,
                                                      info->height)) {
                // The preview shows the picture as stored: it turns by the picture's orientation.
                previewInfo->orientation = info->orientation;
                src.data = preview->data;
                src.size = preview->size;
                use = previewInfo;
            }
        }
        int32_t boxW = pixel.width;
        int32_t boxH = pixel.height;
        thumbnailBox(use->width, use->height, rectType, boxW, boxH);
        if (pixel.width < 1 || pixel.height < 1) {
            pixel.width = pixel.height = 32768;
        }
        _img_param_ param{};
        param.box_width = boxW;
        param.box_height = boxH;
        param.orientation = use->orientation;
        param.quality = 98;
        param.out_type = IMG_TYPE_JPEG;
        param.mode60 = 1;
        param.mode100 = 3;
        param.mode112 = 1;
        setIcc(param, use);
        rc = m_img_resize_to_frame(&src, use, &frame, &param);
        if (rc != 0 || frame == nullptr) {
            qCritical().noquote() << QStringLiteral("img_decode1 error! error=%1").arg(rc);
            result = packResult(kImgBoxDecodeFailed, rc);
            return;
        }
        if (frame->pix_fmt != PIX_FMT_RGBA) {
            rc = m_img_scale3(&frame, PIX_FMT_RGBA, 2, frame->width, frame->height, 2);
            if (rc != 0) {
                qCritical().noquote() << QStringLiteral("img_code_scale3 error! error=%d") + QString::number(rc);
                result = packResult(kImgScaleFailed, rc);
                return;
            }
        }
        copyRows(frame, 4, rgba);
        pixel.width = frame->width;
        pixel.height = frame->height;
    }();
    if (m_bound) {
        if (preview) m_img_thumb_data_free(preview);
        if (previewInfo) m_free_img_info(previewInfo);
        if (info) m_free_img_info(info);
        if (frame) m_img_buf_free(&frame);
    }
    qDebug().noquote() << QStringLiteral("ImageCoder::img_code_get_thumbnail_rgba finish path  =") + qpath
                       << QStringLiteral(" error = ") + QString::number(int32_t(result))
                       << QStringLiteral(" execution time: ") + QString::number(timer.elapsed()) + "ms";
    return result;
}

int32_t ImageCoder::img_code_load_img(const std::string& path, std::vector<char>& out) {
    std::vector<char> bytes;
    if (!read_memory_from_file_utf8(path, bytes) || bytes.empty()) {
        qCritical().noquote() << QStringLiteral("load file fail, file path: ") +
                                     QString::fromStdString(path);
        return kImgReadFailed;
    }
    out.swap(bytes);
    return kImgOk;
}

}  // namespace util

void logassert(const char* file, int line, bool condition, const char* message) {
    if (condition) {
        return;
    }
    qInfo().noquote() << QStringLiteral("ASSERT FAIL @") << file << line << (message ? message : "");
}
