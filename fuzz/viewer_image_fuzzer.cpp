// Pictures as the viewer hands them to the image codec stand-in: type and information first,
// then a decode into a thumbnail box and the embedded preview, as a listing of a folder does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <vips/vips.h>

#include "standins/sarrowin/sarrowin_api.h"

extern "C" {
void img_api_global_init();
_image_info_t_* get_img_info(const uint8_t* bytes, int32_t size);
int32_t get_img_type(const uint8_t* bytes, int32_t size);
void free_img_info(_image_info_t_* info);
int32_t img_decode(_img_data_* src, _image_info_t_* info, _img_buf_** frame, _img_param_* param);
void img_buf_free(_img_buf_** frame);
int32_t img_preview(_img_data_* src, _image_info_t_* info, _img_data_** preview);
void img_thumb_data_free(_img_data_* preview);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    img_api_global_init();
    // One worker thread: a run shares the machine with the other targets, and a pool as wide as
    // the machine spends an input's time limit waiting for its turn.
    vips_concurrency_set(1);
    // The first buffer no built-in loader knows wakes the general-purpose loader, whose start
    // reads its whole configuration: once here, not inside an input's time limit.
    static const std::uint8_t unknown[] = {0xff, 0x00, 0x7f, 0x7f, 0xff, 0x03, 0x7f, 0x7f};
    if (_image_info_t_* info = get_img_info(unknown, sizeof unknown)) free_img_info(info);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    const auto length = static_cast<int32_t>(size);
    (void)get_img_type(data, length);
    _image_info_t_* info = get_img_info(data, length);
    if (info == nullptr) return 0;
    // A real picture may be as large as it claims and takes the time its size needs; past a few
    // megapixels an input tests the decoder's speed, not its handling of bad bytes.
    if (static_cast<std::int64_t>(info->width) * info->height > 4 * 1024 * 1024) {
        free_img_info(info);
        return 0;
    }
    _img_data_ source {};
    source.data = const_cast<std::uint8_t*>(data);
    source.size = length;
    _img_param_ param {};
    param.box_width = 160;
    param.box_height = 160;
    param.orientation = info->orientation;
    _img_buf_* frame = nullptr;
    if (img_decode(&source, info, &frame, &param) == 0) img_buf_free(&frame);
    _img_data_* preview = nullptr;
    if (img_preview(&source, info, &preview) == 0 && preview != nullptr) img_thumb_data_free(preview);
    free_img_info(info);
    return 0;
}
