#pragma once

#include <cstdint>
#include <string>

namespace base {
namespace util {

// MD5 of the text's bytes as 32 lower-case hex digits; empty for an empty text.
std::string md5(const std::string& text);
// The 16 raw digest bytes; empty for an empty text.
std::string md5_raw_key(const std::string& text);
// MD5 of a file's content as 32 lower-case hex digits. Empty when the path is empty or
// missing, when size_limit > 0 and the file is larger, or when the file cannot be read.
std::string get_file_md5(const std::string& path, int64_t& size_limit);

}  // namespace util
}  // namespace base
