#pragma once

#include <string>

namespace base {
namespace util {

// True when the file's extension is in the "|"-separated application setting "img_type"
// (exact case).
bool is_image_type(const std::string& path);
// True when the lower-cased extension is in the application setting "video_type".
bool is_video_type(const std::string& path);

}  // namespace util
}  // namespace base
