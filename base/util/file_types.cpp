#include "base/util/file_types.h"

#include <algorithm>
#include <vector>

#include "base/util/path_names.h"
#include "base/util/setting_accessors.h"
#include "base/util/string_helpers.h"

namespace base {
namespace util {

namespace {

bool in_setting_list(const std::string& key, const std::string& type) {
    std::string list;
    get_app_setting_value_by_key("application", key, list);  // absent: the list stays empty
    const std::vector<std::string> types = split_string(list, '|');
    return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

bool is_image_type(const std::string& path) {
    const std::string type = get_local_file_type(path);
    return !type.empty() && in_setting_list("img_type", type);
}

bool is_video_type(const std::string& path) {
    const std::string type = get_local_file_type(path);
    return !type.empty() && in_setting_list("video_type", to_lower_utf8(type));
}

}  // namespace util
}  // namespace base
