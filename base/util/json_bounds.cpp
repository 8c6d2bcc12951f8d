#include "base/util/json_bounds.h"

namespace base {
namespace util {

std::string check_json_bounds(std::string_view text, const JsonBounds& bounds) {
    if (text.size() > bounds.max_bytes) {
        return "text of " + std::to_string(text.size()) + " bytes over the limit of " +
               std::to_string(bounds.max_bytes);
    }
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;  // the escaped character never ends the string
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > bounds.max_depth) {
                    return "nesting deeper than " + std::to_string(bounds.max_depth) + " levels";
                }
                break;
            case ']':
            case '}':
                // An unbalanced closer is the parser's error to report; the depth only has
                // to bound what the parser can reach.
                if (depth > 0) {
                    --depth;
                }
                break;
            default:
                break;
        }
    }
    return std::string();
}

}  // namespace util
}  // namespace base
