#pragma once

#include <cstdint>
#include <string>

namespace base {
namespace util {

// Appends `item` to a comma-separated list when `flags` holds `bit`; ", " goes before
// every item but the first, which `first` marks (and is then cleared).
std::string& append_query_field(std::string& text, uint64_t flags, uint64_t bit, const std::string& item,
                                bool& first);

// Hex value of one character, -1 for anything else.
int ctoi(char c);

// Strict 32-bit decimal (optional sign, digits only, in range); 0 for anything else.
int32_t safe_string_to_int(const std::string& text);

// Puts `value` under `key` ("." separates levels) in a JSON object text, replacing any old
// value; false for an empty key or a failure, the text then unchanged.
bool insert_into_json(std::string& json, const std::string& key, const std::string& value);

// The device uid from its 44th character on; empty (with an assertion line) when the uid
// has no "_" or "C" or is shorter than 44 characters.
std::string get_devuid_lastpatten(const std::string& uid);

}  // namespace util
}  // namespace base
