#include "quayforge/user/account_json.h"

#include <stdexcept>

#include <boost/property_tree/ptree.hpp>

#include "base/timer/clock.h"
#include "base/util/ptree_json.h"
#include "base/util/strict_decimal.h"

namespace user {

bool read_json(const std::string& text, boost::property_tree::ptree& tree, std::string& error) {
    return base::util::read_json_bounded(text, tree, &error);
}

bool read_int64(const boost::property_tree::ptree& tree, const std::string& path, std::int64_t& value) {
    const auto child = tree.get_child_optional(boost::property_tree::ptree::path_type(path, '.'));
    if (!child || !child->empty()) return false;
    std::string why;
    return base::util::parse_strict_decimal(child->data(), value, why);
}

bool read_int32(const boost::property_tree::ptree& tree, const std::string& path, std::int32_t& value) {
    const auto child = tree.get_child_optional(boost::property_tree::ptree::path_type(path, '.'));
    if (!child || !child->empty()) return false;
    std::string why;
    return base::util::parse_strict_decimal(child->data(), value, why);
}

std::int64_t need_int64(const boost::property_tree::ptree& tree, const std::string& path) {
    std::int64_t value = 0;
    if (!read_int64(tree, path, value)) throw std::runtime_error("no integer " + path);
    return value;
}

std::int32_t need_int32(const boost::property_tree::ptree& tree, const std::string& path) {
    std::int32_t value = 0;
    if (!read_int32(tree, path, value)) throw std::runtime_error("no integer " + path);
    return value;
}

bool read_bool(const boost::property_tree::ptree& tree, const std::string& path, bool& value) {
    const auto child = tree.get_child_optional(boost::property_tree::ptree::path_type(path, '.'));
    if (!child || !child->empty()) return false;
    const std::string& text = child->data();
    if (text == "true" || text == "1") {
        value = true;
        return true;
    }
    if (text == "false" || text == "0") {
        value = false;
        return true;
    }
    return false;
}

std::string json_text(const boost::property_tree::ptree& tree) {
    if (tree.empty() && tree.data().empty()) return "{}";
    std::string text = base::util::convert_ptree_to_string(tree);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::int64_t wall_seconds() {
    const std::int64_t ms = base::timer::wall_ms();
    return ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
}

}  // namespace user
