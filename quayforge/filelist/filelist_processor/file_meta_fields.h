#pragma once

// Small pieces every file meta record builder uses: appending a key in order, strict number
// conversion of reply text, and the knowledge values derived from an entry's flag bits.
#include <cstdint>
#include <string>

#include <boost/property_tree/ptree.hpp>

namespace filelist {
namespace meta {

// Appends key=text as the last child (no path parsing, keys keep their order).
inline void append(boost::property_tree::ptree& record, const char* key, std::string text) {
    record.push_back(boost::property_tree::ptree::value_type(key, boost::property_tree::ptree(std::move(text))));
}

// The text of a direct child, or null when the tree has none of that name.
inline const std::string* text_of(const boost::property_tree::ptree& tree, const char* key) {
    auto it = tree.find(key);
    return it == tree.not_found() ? nullptr : &it->second.data();
}

// Whole decimal text (optional sign) of a signed 64-bit or 32-bit number.
bool to_int64(const std::string& text, std::int64_t& out);
bool to_int32(const std::string& text, std::int32_t& out);
// "true", "false", "1" or "0".
bool to_bool(const std::string& text, bool& out);

// From the "extent_int8" bits: 3 with bit 4, else 1 with bit 2, else 0.
std::int32_t knowledge_type(std::int32_t flags);
// 3 with bits 8 and 16, 2 with 16, 1 with 8, else 0.
std::int32_t knowledge_parse_status(std::int32_t flags);

}  // namespace meta
}  // namespace filelist
