#include "base/util/relative_paths.h"

#include <algorithm>

#include "base/platform/text_conversion.h"
#include "base/util/string_helpers.h"

namespace base {
namespace util {

namespace {
bool usable(const std::string& root, const std::string& relative) {
    return !root.empty() && !relative.empty() && relative[0] == '~';
}
}  // namespace

int get_absolute_server_path(const std::string& root, const std::string& relative, std::string& absolute) {
    if (!usable(root, relative)) {
        return 7;
    }
    if (relative == "~") {
        absolute = root;
    } else if (root == "/") {
        absolute = relative.substr(1);
    } else {
        absolute = root + relative.substr(1);
    }
    return 0;
}

int get_absolute_local_path(const std::string& root, const std::string& relative, std::string& absolute) {
    if (!usable(root, relative)) {
        return 7;
    }
    std::string joined = relative == "~" ? root : root + relative.substr(1);
    std::replace(joined.begin(), joined.end(), '/', base::platform::get_file_system_separator());
    absolute = joined;
    return 0;
}

std::string convert_full_path_to_shorten_path(const std::string& root, const std::string& full_path,
                                              bool server_separator) {
    const char separator = server_separator ? '/' : base::platform::get_file_system_separator();
    std::string lower_root = to_lower_utf8(root);
    const std::string lower_full = to_lower_utf8(full_path);
    if (lower_root.empty() || lower_root.back() != separator) {
        lower_root.push_back(separator);
    }
    std::string result = "~";
    if (lower_root != lower_full && lower_root.size() < lower_full.size()) {
        result += full_path.substr(std::min(root.size(), full_path.size()));
    }
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

}  // namespace util
}  // namespace base
