#include "base/util/setting_value_text.h"
#include "base/util/ptree_json.h"

#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

namespace base {
namespace util {

bool text_to_app_bool(const std::string& text, bool& value, std::string& error) {
    int32_t number = 0;
    if (!text_to_number(text, number, error)) {
        return false;
    }
    value = number != 0;
    return true;
}

bool text_to_personal_bool(const std::string& text, bool& value, std::string& error) {
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "true" || lower == "false") {
        value = lower == "true";
        return true;
    }
    return text_to_app_bool(text, value, error);
}

bool text_to_tree(const std::string& text, boost::property_tree::ptree& value, std::string& error) {
    if (text.empty()) {
        value = boost::property_tree::ptree();
        return true;
    }
    boost::property_tree::ptree tree;
    if (!read_json_bounded(text, tree, &error)) return false;
    value.swap(tree);
    return true;
}

}  // namespace util
}  // namespace base
