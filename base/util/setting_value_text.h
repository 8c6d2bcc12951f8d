#pragma once

// Conversions between stored setting texts and typed values, shared by the accessors.
#include <cstdint>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

#include "base/util/strict_decimal.h"

namespace base {
namespace util {

// Empty text reads as 0; otherwise strict decimal.
template <typename T>
bool text_to_number(const std::string& text, T& value, std::string& error) {
    if (text.empty()) {
        value = 0;
        return true;
    }
    return parse_strict_decimal(text, value, error);
}

// Application booleans: empty is false, otherwise a strict 32-bit decimal, true when not 0.
bool text_to_app_bool(const std::string& text, bool& value, std::string& error);
// Personal booleans: also "true" and "false" in any letter case.
bool text_to_personal_bool(const std::string& text, bool& value, std::string& error);
// Empty text is the empty tree; otherwise JSON. The tree is replaced only on success.
bool text_to_tree(const std::string& text, boost::property_tree::ptree& value, std::string& error);

}  // namespace util
}  // namespace base
