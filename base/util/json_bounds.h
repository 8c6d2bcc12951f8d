#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {
namespace util {

// Limits on JSON text from outside (host calls, replies, peers, files). The parsers
// underneath recurse once per "[" or "{", so the depth limit keeps the stack safe on
// small-stack threads; the size limit keeps one text from taking the memory.
struct JsonBounds {
    static constexpr std::size_t kDefaultMaxDepth = 256;
    static constexpr std::size_t kDefaultMaxBytes = 64u * 1024u * 1024u;

    std::size_t max_depth = kDefaultMaxDepth;
    std::size_t max_bytes = kDefaultMaxBytes;
};

// Empty when the text keeps within the bounds, otherwise why not ("nesting deeper than
// 256 levels", "text of N bytes over the limit of M"). Scans once without recursion;
// brackets inside strings do not count. Says nothing about whether the text is valid JSON.
std::string check_json_bounds(std::string_view text, const JsonBounds& bounds = JsonBounds());

}  // namespace util
}  // namespace base
