#include "base/util/version_compare.h"

#include <algorithm>
#include <vector>

#include <boost/algorithm/string/trim.hpp>

#include "base/util/text_helpers.h"

namespace base {
namespace util {

namespace {

// Split on "." keeping empty parts.
std::vector<std::string> version_parts(const std::string& text) {
    std::string trimmed = boost::algorithm::trim_copy(text);
    if (trimmed.empty()) {
        trimmed = "0";
    }
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = trimmed.find('.', start);
        parts.push_back(trimmed.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

}  // namespace

int compare_version(const std::string& first, const std::string& second) {
    const std::vector<std::string> a = version_parts(first);
    const std::vector<std::string> b = version_parts(second);
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const int32_t x = i < a.size() ? safe_string_to_int(a[i]) : 0;
        const int32_t y = i < b.size() ? safe_string_to_int(b[i]) : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

bool is_version_less(const std::string& first, const std::string& second) {
    return compare_version(first, second) == -1;
}

}  // namespace util
}  // namespace base
