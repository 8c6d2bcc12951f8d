#pragma once

// The image codec library's records and functions, shared by the library and the viewer's
// binding (which resolves the functions by name at run time). Offsets are fixed: the binding
// reads and writes the fields at these places.

#include <cstddef>
#include <cstdint>

extern "C" {

// File types.
enum IMG_TYPE : int32_t {
    IMG_TYPE_UNKNOWN = 0,
    IMG_TYPE_JPEG = 1,
    IMG_TYPE_HEIC = 2,
    IMG_TYPE_PNG = 3,
    IMG_TYPE_WEBP = 4,
    IMG_TYPE_BMP = 5,
    IMG_TYPE_PPM = 6,
    IMG_TYPE_TIFF = 7,
    IMG_TYPE_GIF = 8,
    IMG_TYPE_JPEG_XL = 10,
};

// Pixel formats: one byte grey, the planar 8-bit YUV 4:4:4 form the JPEG-family encoders take,
// packed RGBA.
enum PIX_FMT : int32_t {
    PIX_FMT_NONE = 0,
    PIX_FMT_GRAY8 = 1,
    PIX_FMT_RGB24 = 2,
    PIX_FMT_YUV444P = 6,
    PIX_FMT_RGBA = 24,
};

struct _img_data_ {
    uint8_t* data;
    int32_t size;
    int32_t reserved0;
    char* path;  // local 8-bit encoding, or null
    int32_t path_len;
    int32_t reserved1;
};

struct _img_icc_ {
    uint8_t* data;
    int32_t size;
    int32_t reserved;
};

struct _img_preview_ {
    int32_t type;
    int32_t width;
    int32_t height;
    int32_t reserved0;
    uint8_t* data;
    int32_t size;
    int32_t reserved1;
};

struct _image_info_t_ {
    int32_t type;
    int32_t width;
    int32_t height;
    int32_t pix_fmt;
    int32_t bands;
    int32_t reserved20;
    int32_t orientation;
    int32_t reserved28[4];
    int32_t density_unit;  // 0 none, 1 dots per inch, 2 dots per centimetre
    uint16_t x_density;
    uint16_t y_density;
    int32_t reserved52;
    char** exif;  // pairs: key, value, key, value ...
    int32_t exif_count;
    int32_t reserved68[5];
    _img_icc_* icc;
    int32_t icc_size;
    int32_t reserved100[9];
    _img_preview_* previews;
    int32_t preview_count;
    int32_t reserved148;
};

struct _img_buf_ {
    uint8_t* planes[8];
    int32_t stride[8];
    int32_t width;
    int32_t height;
    int32_t pix_fmt;
    int32_t reserved;
};

struct _img_param_ {
    int32_t src_width;
    int32_t src_height;
    int32_t out_width;
    int32_t out_height;
    int32_t reserved16;
    int32_t orientation;
    int32_t reserved24;
    int32_t box_width;
    int32_t box_height;
    int32_t reserved36[6];
    int32_t mode60;
    int32_t quality;
    int32_t reserved68;
    int32_t out_type;
    int32_t reserved76[6];
    int32_t mode100;
    int32_t reserved104[2];
    int32_t mode112;
    int32_t reserved116[3];
    const uint8_t* src_icc;
    int32_t src_icc_size;
    int32_t reserved140;
    const uint8_t* dst_icc;
    int32_t dst_icc_size;
    int32_t reserved156;
    uint8_t reserved160[88];
};

static_assert(offsetof(_img_data_, size) == 8 && offsetof(_img_data_, path) == 16 &&
                  offsetof(_img_data_, path_len) == 24,
              "_img_data_ layout");
static_assert(offsetof(_image_info_t_, orientation) == 24 &&
                  offsetof(_image_info_t_, density_unit) == 44 &&
                  offsetof(_image_info_t_, x_density) == 48 &&
                  offsetof(_image_info_t_, y_density) == 50 && offsetof(_image_info_t_, exif) == 56 &&
                  offsetof(_image_info_t_, exif_count) == 64 &&
                  offsetof(_image_info_t_, icc) == 88 && offsetof(_image_info_t_, icc_size) == 96 &&
                  offsetof(_image_info_t_, previews) == 136 &&
                  offsetof(_image_info_t_, preview_count) == 144,
              "_image_info_t_ layout");
static_assert(sizeof(_img_preview_) == 32 && offsetof(_img_preview_, data) == 16 &&
                  offsetof(_img_preview_, size) == 24,
              "_img_preview_ layout");
static_assert(offsetof(_img_buf_, stride) == 64 && offsetof(_img_buf_, width) == 96 &&
                  offsetof(_img_buf_, height) == 100 && offsetof(_img_buf_, pix_fmt) == 104,
              "_img_buf_ layout");
static_assert(sizeof(_img_param_) == 248 && offsetof(_img_param_, orientation) == 20 &&
                  offsetof(_img_param_, box_width) == 28 && offsetof(_img_param_, mode60) == 60 &&
                  offsetof(_img_param_, quality) == 64 && offsetof(_img_param_, out_type) == 72 &&
                  offsetof(_img_param_, mode100) == 100 && offsetof(_img_param_, mode112) == 112 &&
                  offsetof(_img_param_, src_icc) == 128 && offsetof(_img_param_, dst_icc) == 144 &&
                  offsetof(_img_param_, dst_icc_size) == 152,
              "_img_param_ layout");

// Function types, one per exported function, in the order the binding resolves them.
typedef _image_info_t_* (*get_img_info_fn)(const uint8_t* bytes, int32_t size);
typedef int32_t (*get_img_type_fn)(const uint8_t* bytes, int32_t size);
typedef int32_t (*img_resize_fn)(_img_data_* src, _img_data_* second, _image_info_t_* info,
                                 _img_data_** out, _img_param_* param);
typedef void (*free_img_info_fn)(_image_info_t_* info);
typedef void (*img_data_free_fn)(_img_data_* data);
typedef _img_buf_* (*img_buf_alloc_fn)();
typedef int32_t (*img_get_buf_fn)(_img_buf_* frame, int32_t align);
typedef void* (*img_malloc_fn)(size_t size);
typedef void (*img_buf_free_fn)(_img_buf_** frame);
typedef int32_t (*img_scale_fn)(_img_buf_* src, _img_buf_* dst);
typedef int32_t (*img_scale3_fn)(_img_buf_** frame, int32_t pix_fmt, int32_t filter, int32_t width,
                                 int32_t height, int32_t flags);
typedef int32_t (*img_decode_fn)(_img_data_* src, _image_info_t_* info, _img_buf_** frame,
                                 _img_param_* param);
typedef int32_t (*img_resize_to_frame_fn)(_img_data_* src, _image_info_t_* info,
                                          _img_buf_** frame, _img_param_* param);
typedef int32_t (*img_encode_fn)(_img_buf_* frame, _image_info_t_* info, _img_data_** out,
                                 _img_param_* param);
typedef int32_t (*img_param_calc_fn)(_img_param_* param);
typedef int32_t (*img_rotate_fn)(_img_buf_** frame, int32_t orientation);
typedef void (*free_img_ext_info_fn)(void* ext);
typedef int32_t (*img_overlay_rgba_fn)(_img_buf_* dst, _img_buf_* src, int32_t x, int32_t y);
typedef int32_t (*jpeg_set_density_fn)(_img_data_* jpeg, int32_t unit, int32_t x, int32_t y);
typedef int32_t (*exif_copy_fn)(_img_data_* source, _img_data_* out, int32_t exif, int32_t xmp);
typedef const uint8_t* (*get_icc_fn)(int32_t which, int32_t* size);
typedef int32_t (*jpeg_add_icc_fn)(_img_data_* jpeg, const uint8_t* icc, int32_t size);
typedef int32_t (*img_buf_dup_icc_fn)(_img_buf_* dst, const _img_buf_* src);
typedef int32_t (*img_preview_fn)(_img_data_* src, _image_info_t_* info, _img_data_** preview);
typedef void (*img_thumb_data_free_fn)(_img_data_* preview);
typedef void (*img_api_global_init_fn)();

}  // extern "C"
