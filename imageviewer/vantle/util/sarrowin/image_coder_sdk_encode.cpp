// Encode paths of the codec binding: RGBA to JPEG (with watermark tiling), export by
// extension, pixels to PNG.
#include <QString>
#include <QtDebug>

#include <cerrno>
#include <cstring>

#include "imageviewer/vantle/util/file_util.h"
#include "imageviewer/vantle/util/sarrowin/image_coder_sdk.h"

namespace util {

namespace {

_image_info_t_ minimalInfo(int32_t width, int32_t height, int32_t pixFmt) {
    _image_info_t_ info{};
    info.width = width;
    info.height = height;
    info.pix_fmt = pixFmt;
    return info;
}

_img_param_ encodeParam(int32_t srcW, int32_t srcH, int32_t boxW, int32_t boxH, int32_t type) {
    _img_param_ param{};
    param.src_width = srcW;
    param.src_height = srcH;
    param.box_width = boxW;
    param.box_height = boxH;
    param.out_type = type;
    param.quality = 100;
    param.mode60 = 1;
    param.mode100 = 3;
    param.mode112 = 1;
    return param;
}

void critical(const QString& text) { qCritical().noquote() << text; }

}  // namespace

int32_t ImageCoder::frameFromRgba(const std::vector<char>& rgba, int32_t width, int32_t height,
                                  _img_buf_** frame) {
    if (!m_bound) {
        return kImgUnbound;
    }
    *frame = m_img_buf_alloc();
    if (*frame == nullptr) {
        critical(QStringLiteral("img_code_export_by_rgba: cannot alloc frame"));
        return kImgUnbound;
    }
    (*frame)->width = width;
    (*frame)->height = height;
    (*frame)->pix_fmt = PIX_FMT_RGBA;
    const int32_t rc = m_img_get_buf(*frame, 32);
    if (rc != 0) {
        critical(QStringLiteral("img_code_export_by_rgba: cannot get buf: %1").arg(rc));
        return kImgNoFrameMemory;
    }
    const size_t row = size_t(width) * 4;
    if (width <= 0 || height <= 0 || rgba.size() < row * size_t(height) ||
        (*frame)->planes[0] == nullptr || size_t((*frame)->stride[0]) < row) {
        return kImgUnbound;
    }
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy((*frame)->planes[0] + size_t(y) * size_t((*frame)->stride[0]),
                    rgba.data() + row * size_t(y), row);
    }
    return kImgOk;
}

int32_t ImageCoder::tileWatermark(_img_buf_** frame, const WaterMarkData& watermark,
                                  int32_t boxWidth, int32_t boxHeight, const char* infoErrorText) {
    _image_info_t_* winfo = nullptr;
    const int32_t rc = get_image_info_safely(
        reinterpret_cast<const uint8_t*>(watermark.data.data()), int32_t(watermark.data.size()),
        &winfo);
    if (rc != kImgOk || winfo == nullptr) {
        if (rc != kImgOk) {
            critical(QString::fromLatin1(infoErrorText));
        }
        return kImgNoInfo;
    }
    _img_param_ param = encodeParam(winfo->width, winfo->height, boxWidth, boxHeight, IMG_TYPE_JPEG);
    param.orientation = winfo->orientation;
    _img_data_ src{};
    src.data = reinterpret_cast<uint8_t*>(const_cast<char*>(watermark.data.data()));
    src.size = int32_t(watermark.data.size());
    _img_buf_* mark = nullptr;
    int32_t result = kImgOk;
    int32_t step = m_img_decode(&src, winfo, &mark, &param);
    if (step != 0 || mark == nullptr) {
        critical(QStringLiteral("img_code_rgba_to_jpg: img_decode fail: %1").arg(step));
        result = kImgDecodeFailed;
    } else {
        for (_img_buf_** f : {frame, &mark}) {
            if ((*f)->pix_fmt != PIX_FMT_RGBA && result == kImgOk) {
                step = m_img_scale3(f, PIX_FMT_RGBA, 2, (*f)->width, (*f)->height, 2);
                if (step != 0) {
                    critical(QStringLiteral("img_code_rgba_to_jpg: img_scale fail: %1").arg(step));
                    result = kImgScaleFailed;
                }
            }
        }
        if (result == kImgOk && mark->width > 0 && mark->height > 0) {
            for (int32_t x = 0; x < (*frame)->width; x += mark->width) {
                for (int32_t y = 0; y < (*frame)->height; y += mark->height) {
                    m_img_overlay_rgba(*frame, mark, x, y);
                }
            }
        }
    }
    if (mark) m_img_buf_free(&mark);
    m_free_img_info(winfo);
    return result;
}

int32_t ImageCoder::encodeRgba(const std::vector<char>& rgba, int32_t width, int32_t height,
                               const WaterMarkData* watermark, int32_t outWidth,
                               int32_t outHeight, int32_t quality, std::vector<char>& jpg) {
    _img_buf_* frame = nullptr;
    _img_data_* out = nullptr;
    int32_t result = frameFromRgba(rgba, width, height, &frame);
    if (outWidth == 0 || outHeight == 0) {
        outWidth = width;
        outHeight = height;
    }
    if (result == kImgOk && watermark && !watermark->data.empty()) {
        result = tileWatermark(&frame, *watermark, outWidth, outHeight,
                               "ImageCoder::img_code_rgba_to_jpg get_image_info_safely error");
    }
    if (result == kImgOk) {
        _img_param_ param = encodeParam(width, height, outWidth, outHeight, IMG_TYPE_JPEG);
        m_img_param_calc(&param);
        if (quality >= 1 && quality <= 100) {
            param.quality = quality;
        }
        int32_t rc = m_img_scale3(&frame, PIX_FMT_YUV444P, 2, param.out_width, param.out_height, 2);
        if (rc != 0) {
            critical(QStringLiteral("img_code_export_by_rgba: cannot do scale: %1").arg(rc));
            result = kImgScaleFailed;
        } else {
            _image_info_t_ info = minimalInfo(width, height, PIX_FMT_RGBA);
            rc = m_img_encode(frame, &info, &out, &param);
            if (rc != 0 || out == nullptr) {
                critical(QStringLiteral("img_code_export_by_rgba: img_encode fail: %1").arg(rc));
                result = kImgUnbound;
            } else {
                jpg.assign(reinterpret_cast<char*>(out->data),
                           reinterpret_cast<char*>(out->data) + out->size);
            }
        }
    }
    if (m_bound) {
        if (frame) m_img_buf_free(&frame);
        if (out) m_img_data_free(out);
    }
    return result;
}

int32_t ImageCoder::img_code_rgba_to_jpg(const std::vector<char>& rgba, int32_t width,
                                         int32_t height, WaterMarkData& watermark,
                                         int32_t outWidth, int32_t outHeight,
                                         std::vector<char>& jpg) {
    return encodeRgba(rgba, width, height, &watermark, outWidth, outHeight, m_quality, jpg);
}

int32_t ImageCoder::img_code_rgba_to_jpg(const std::vector<char>& rgba, int32_t width,
                                         int32_t height, int32_t outWidth, int32_t outHeight,
                                         std::vector<char>& jpg) {
    return encodeRgba(rgba, width, height, nullptr, outWidth, outHeight, m_quality, jpg);
}

int32_t ImageCoder::img_code_rgba_to_jpg(const std::vector<char>& rgba, int32_t width,
                                         int32_t height, std::vector<char>& jpg) {
    return encodeRgba(rgba, width, height, nullptr, 0, 0, m_quality, jpg);
}

int32_t ImageCoder::img_code_rgba_to_jpg_quality(const std::vector<char>& rgba, int32_t width,
                                                 int32_t height, int32_t quality,
                                                 std::vector<char>& jpg) {
    // The quality belongs to this call only: concurrent encodes never see it.
    return encodeRgba(rgba, width, height, nullptr, 0, 0,
                      quality >= 1 && quality <= 100 ? quality : 100, jpg);
}

int32_t ImageCoder::img_code_rgba_patch_watermwark(const std::vector<char>& rgba, int32_t width,
                                                   int32_t height, const WaterMarkData& watermark,
                                                   std::vector<char>& out) {
    if (watermark.data.empty()) {
        out = rgba;
        return kImgOk;
    }
    _img_buf_* frame = nullptr;
    int32_t result = frameFromRgba(rgba, width, height, &frame);
    if (result == kImgOk) {
        result = tileWatermark(&frame, watermark, width, height,
                               "ImageCoder::img_code_rgba_to_jpg get_image_info_safely error");
    }
    if (result == kImgOk) {
        copyRows(frame, 4, out);
    }
    if (m_bound && frame) {
        m_img_buf_free(&frame);
    }
    return result;
}

int32_t ImageCoder::exportTypeOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        return -1;
    }
    const QString ext = QString::fromStdString(path.substr(dot)).toLower();
    if (ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg")) return IMG_TYPE_JPEG;
    if (ext == QLatin1String(".heic")) return IMG_TYPE_HEIC;
    if (ext == QLatin1String(".png")) return IMG_TYPE_PNG;
    if (ext == QLatin1String(".bmp")) return IMG_TYPE_BMP;
    if (ext == QLatin1String(".ppm")) return IMG_TYPE_PPM;
    return IMG_TYPE_JPEG;
}

int32_t ImageCoder::img_code_export_by_rgba(const std::vector<char>& rgba,
                                            const std::vector<char>& sourceFile, int32_t width,
                                            int32_t height, const std::string& outPath) {
    const QString qpath = QString::fromStdString(outPath);
    const int32_t type = exportTypeOf(outPath);
    if (type < 0) {
        critical(QStringLiteral("img_code_export_by_rgba: cannot find dot: ") + qpath);
        return kImgBadPathOrFormat;
    }
    _img_buf_* frame = nullptr;
    _image_info_t_* info = nullptr;
    _img_data_* out = nullptr;
    int32_t result = frameFromRgba(rgba, width, height, &frame);
    [&] {
        if (result != kImgOk) {
            return;
        }
        _img_param_ param = encodeParam(width, height, width, height, type);
        m_img_param_calc(&param);
        if (type == IMG_TYPE_JPEG || type == IMG_TYPE_HEIC || type == IMG_TYPE_JPEG_XL) {
            const int32_t rc =
                m_img_scale3(&frame, PIX_FMT_YUV444P, 2, param.out_width, param.out_height, 2);
            if (rc != 0) {
                critical(QStringLiteral("img_code_export_by_rgba: cannot do scale: %1").arg(rc));
            }
        }
        int32_t rc = get_image_info_safely(reinterpret_cast<const uint8_t*>(sourceFile.data()),
                                           int32_t(sourceFile.size()), &info);
        if (rc != kImgOk) {
            critical(QStringLiteral("ImageCoder::img_code_export_by_rgba get_image_info_safely error"));
            result = rc;
            return;
        }
        if (info == nullptr) {
            result = kImgNoInfo;
            return;
        }
        rc = m_img_encode(frame, info, &out, &param);
        if (rc != 0 || out == nullptr) {
            critical(QStringLiteral("img_code_export_by_rgba: img_encode fail: %1").arg(rc));
            result = kImgUnbound;
            return;
        }
        if (info->density_unit != 0 && info->x_density != 0 && info->y_density != 0) {
            m_jpeg_set_density(out, info->density_unit, info->x_density, info->y_density);
        }
        _img_data_ src{};
        src.data = reinterpret_cast<uint8_t*>(const_cast<char*>(sourceFile.data()));
        src.size = int32_t(sourceFile.size());
        m_exif_copy(&src, out, 1, 1);
        if (type == IMG_TYPE_JPEG) {
            if (m_get_icc == nullptr) {
                result = kImgUnbound;
                return;
            }
            int32_t size = 0;
            const uint8_t* icc = m_get_icc(1, &size);
            if (icc != nullptr && size > 0) {
                m_jpeg_add_icc(out, icc, size);
            }
        }
        const QByteArray bytes(reinterpret_cast<const char*>(out->data), out->size);
        if (FileUtil::writeByteArray(qpath, bytes)) {
            qInfo().noquote() << QStringLiteral("write file success, file path:%1, file size:%2")
                                     .arg(qpath).arg(bytes.size());
            return;
        }
        const int error = errno;
        critical(QStringLiteral("img_code_export_by_rgba: img_save fail, file_path: ") + qpath);
        result = error == ENOSPC ? kImgDiskFull : kImgWriteFailed;
    }();
    if (m_bound) {
        if (frame) m_img_buf_free(&frame);
        if (info) m_free_img_info(info);
        if (out) m_img_data_free(out);
    }
    return result;
}

int32_t ImageCoder::img_code_data_to_png(const std::vector<char>& pixels, int32_t width,
                                         int32_t height, std::vector<char>& png, int32_t pixFmt) {
    if (pixFmt != PIX_FMT_GRAY8 && pixFmt != PIX_FMT_RGBA) {
        critical(QStringLiteral("ImageCoder::img_code_data_to_png Unsupported pixel format = ") +
                 QString::number(pixFmt));
        return kImgUnbound;
    }
    if (!m_bound) {
        return kImgUnbound;
    }
    const int32_t bpp = pixFmt == PIX_FMT_RGBA ? 4 : 1;
    _img_buf_* frame = m_img_buf_alloc();
    if (frame == nullptr) {
        critical(QStringLiteral("ImageCoder::img_code_data_to_png: cannot alloc frame"));
        return kImgUnbound;
    }
    frame->width = width;
    frame->height = height;
    frame->pix_fmt = pixFmt;
    _img_data_* out = nullptr;
    int32_t result = kImgOk;
    const int32_t rc = m_img_get_buf(frame, 8 * bpp);
    const size_t row = size_t(width) * size_t(bpp);
    if (rc != 0) {
        critical(QStringLiteral("ImageCoder::img_code_data_to_png: cannot get buf: %1").arg(rc));
        result = kImgNoFrameMemory;
    } else if (width <= 0 || height <= 0 || pixels.size() < row * size_t(height) ||
               frame->planes[0] == nullptr || size_t(frame->stride[0]) < row) {
        result = kImgUnbound;
    } else {
        for (int32_t y = 0; y < height; ++y) {
            std::memcpy(frame->planes[0] + size_t(y) * size_t(frame->stride[0]),
                        pixels.data() + row * size_t(y), row);
        }
        _img_param_ param = encodeParam(width, height, width, height, IMG_TYPE_PNG);
        _image_info_t_ info = minimalInfo(width, height, pixFmt);
        const int32_t enc = m_img_encode(frame, &info, &out, &param);
        if (enc != 0 || out == nullptr) {
            critical(QStringLiteral("ImageCoder::img_code_data_to_png: img_encode fail: %1").arg(enc));
            result = kImgUnbound;
        } else {
            png.assign(reinterpret_cast<char*>(out->data),
                       reinterpret_cast<char*>(out->data) + out->size);
        }
    }
    m_img_buf_free(&frame);
    if (out) m_img_data_free(out);
    return result;
}

}  // namespace util
