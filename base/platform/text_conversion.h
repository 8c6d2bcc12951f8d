#pragma once

#include <string>

namespace base {
namespace platform {

// UTF-8 of a wide text (one code point per character); surrogates and values above
// 0x10FFFF are dropped.
std::string wstring_to_utf8string(const std::wstring& text);

// Name of the character set of the current locale ("UTF-8", "GBK", ...); empty when the
// system reports none.
std::string get_system_encoding();

// Both separators are "/" here.
char get_local_path_seperator();
char get_file_system_separator();

}  // namespace platform
}  // namespace base
