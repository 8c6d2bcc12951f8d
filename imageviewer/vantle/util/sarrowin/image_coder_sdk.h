#pragma once

#include <QLibrary>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "imageviewer/vantle/util/sarrowin/image.h"
#include "imageviewer/vantle/util/singleton.h"
#include "imageviewer/vantle/util/vantle_export.h"
#include "standins/sarrowin/sarrowin_api.h"

namespace util {

// Result codes of the codec binding.
enum ImageCoderResult : int32_t {
    kImgOk = 0,
    kImgUnbound = 720001,
    kImgNoInput = 720002,
    kImgBadPathOrFormat = 720007,
    kImgReadFailed = 721109,
    kImgNoInfo = 721110,
    kImgDecodeFailed = 721111,
    kImgScaleFailed = 721112,
    kImgThumbFailed = 721113,
    kImgNoFrameMemory = 721115,
    kImgWriteFailed = 721119,
    kImgDiskFull = 722198,
    kImgInfoThrew = 722226,
    kImgResizeThrew = 722227,
    kImgBoxDecodeFailed = 1400001,
};

// The viewer's route to the image codec library, loaded once from ../Frameworks and bound by
// name. No locks: the function table is written once while the instance is made, and every
// operation works on records of its own.
class VANTLE_EXPORT ImageCoder : public Singleton<ImageCoder> {
public:
    ImageCoder();
    ~ImageCoder() override;

    int32_t initialize();
    void uninitialize();
    bool isBound() const { return m_bound; }

    int64_t img_code_get_thumbnail_rgba(const std::string& path, ImagePixelInfo& info,
                                        std::vector<char>& rgba, PicRectType rectType);
    int32_t img_code_get_thumbnail_jpg(const std::string& path, int32_t& width, int32_t& height,
                                       std::vector<char>& jpg, bool usePreview);
    int32_t img_code_get_thumbnail_jpg2(const std::string& path, int32_t& width,
                                        int32_t& height, std::vector<char>& jpg, bool flag);
    int32_t img_code_get_resized_jpg_by_rgba(const std::string& path, int32_t& width,
                                             int32_t& height, std::vector<char>& jpg, bool flag);
    int32_t img_code_rgba_to_jpg(const std::vector<char>& rgba, int32_t width, int32_t height,
                                 WaterMarkData& watermark, int32_t outWidth, int32_t outHeight,
                                 std::vector<char>& jpg);
    int32_t img_code_rgba_to_jpg(const std::vector<char>& rgba, int32_t width, int32_t height,
                                 int32_t outWidth, int32_t outHeight, std::vector<char>& jpg);
    int32_t img_code_rgba_to_jpg(const std::vector<char>& rgba, int32_t width, int32_t height,
                                 std::vector<char>& jpg);
    int32_t img_code_rgba_to_jpg_quality(const std::vector<char>& rgba, int32_t width,
                                         int32_t height, int32_t quality, std::vector<char>& jpg);
    int32_t img_code_rgba_patch_watermwark(const std::vector<char>& rgba, int32_t width,
                                           int32_t height, const WaterMarkData& watermark,
                                           std::vector<char>& out);
    int32_t img_code_export_by_rgba(const std::vector<char>& rgba,
                                    const std::vector<char>& sourceFile, int32_t width,
                                    int32_t height, const std::string& outPath);
    int32_t img_code_jpg_to_rgba(const char* bytes, int32_t size, int32_t& width,
                                 int32_t& height, std::vector<char>& rgba);
    int32_t img_code_png_to_data(const char* bytes, int32_t size, int32_t& width,
                                 int32_t& height, std::vector<char>& out, int32_t pixFmt);
    int32_t img_code_data_to_png(const std::vector<char>& pixels, int32_t width, int32_t height,
                                 std::vector<char>& png, int32_t pixFmt);
    int32_t img_code_get_exif_info(const std::string& path, std::string& json);
    int32_t img_code_get_dpi_info(std::vector<char>& bytes, int32_t& unit, int32_t& x,
                                  int32_t& y);
    int32_t img_code_load_img(const std::string& path, std::vector<char>& out);
    _img_param_ img_code_init_imgparam(const _image_info_t_* info, int32_t boxWidth,
                                       int32_t boxHeight, int32_t type);
    int32_t get_image_info_safely(const uint8_t* bytes, int32_t size, _image_info_t_** info);
    int32_t img_resize_safely(_img_data_* src, _img_data_* second, _image_info_t_* info,
                              _img_data_** out, _img_param_* param);

    // Decisions of the decode paths, kept apart so they can be checked on their own.
    VANTLE_LOCAL static bool previewReplacesPicture(int32_t type, int32_t pw, int32_t ph, int32_t w, int32_t h);
    VANTLE_LOCAL static int32_t choosePreview(const _img_preview_* previews, int32_t count, int32_t boxWidth,
                                 int32_t boxHeight, int32_t orientation);
    VANTLE_LOCAL static void thumbnailBox(int32_t w, int32_t h, PicRectType rectType, int32_t& boxWidth,
                             int32_t& boxHeight);
    VANTLE_LOCAL static int32_t exportTypeOf(const std::string& path);

private:
    VANTLE_LOCAL int32_t encodeRgba(const std::vector<char>& rgba, int32_t width, int32_t height,
                       const WaterMarkData* watermark, int32_t outWidth, int32_t outHeight,
                       int32_t quality, std::vector<char>& jpg);
    VANTLE_LOCAL int32_t frameFromRgba(const std::vector<char>& rgba, int32_t width, int32_t height,
                          _img_buf_** frame);
    VANTLE_LOCAL int32_t tileWatermark(_img_buf_** frame, const WaterMarkData& watermark, int32_t boxWidth,
                          int32_t boxHeight, const char* infoErrorText);
    VANTLE_LOCAL void setIcc(_img_param_& param, const _image_info_t_* info);
    VANTLE_LOCAL static void copyRows(const _img_buf_* frame, int32_t bytesPerPixel, std::vector<char>& out);
    VANTLE_LOCAL int32_t thumbnailFromSource(const std::string& path, const std::vector<char>& file,
                                int32_t boxW, int32_t boxH, std::vector<char>& jpg, bool usePreview);

    QLibrary m_library;
    int32_t m_quality = 100;
    bool m_bound = false;

    get_img_info_fn m_get_img_info = nullptr;
    get_img_type_fn m_get_img_type = nullptr;
    img_resize_fn m_img_resize = nullptr;
    free_img_info_fn m_free_img_info = nullptr;
    img_data_free_fn m_img_data_free = nullptr;
    img_buf_alloc_fn m_img_buf_alloc = nullptr;
    img_get_buf_fn m_img_get_buf = nullptr;
    img_malloc_fn m_img_malloc = nullptr;
    img_buf_free_fn m_img_buf_free = nullptr;
    img_scale_fn m_img_scale = nullptr;
    img_scale3_fn m_img_scale3 = nullptr;
    img_decode_fn m_img_decode = nullptr;
    img_resize_to_frame_fn m_img_resize_to_frame = nullptr;
    img_encode_fn m_img_encode = nullptr;
    img_param_calc_fn m_img_param_calc = nullptr;
    img_rotate_fn m_img_rotate = nullptr;
    free_img_ext_info_fn m_free_img_ext_info = nullptr;
    img_overlay_rgba_fn m_img_overlay_rgba = nullptr;
    jpeg_set_density_fn m_jpeg_set_density = nullptr;
    exif_copy_fn m_exif_copy = nullptr;
    get_icc_fn m_get_icc = nullptr;
    jpeg_add_icc_fn m_jpeg_add_icc = nullptr;
    img_buf_dup_icc_fn m_img_buf_dup_icc = nullptr;
    img_preview_fn m_img_preview = nullptr;
    img_thumb_data_free_fn m_img_thumb_data_free = nullptr;
    img_api_global_init_fn m_img_api_global_init = nullptr;
};

VANTLE_EXPORT bool read_memory_from_file_utf8(const QString& path, std::vector<char>& out);
VANTLE_EXPORT bool read_memory_from_file_utf8(const std::string& path, std::vector<char>& out);

}  // namespace util

VANTLE_EXPORT void logassert(const char* file, int line, bool condition, const char* message);
