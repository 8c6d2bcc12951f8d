#include "quayforge/user/account_json.h"

#include <chrono>
#include <sstream>
#include <stdexcept>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/util/ptree_json.h"
#include "base/util/strict_decimal.h"

namespace user {
namespace {

constexpr std::size_t kMaxText = 4u * 1024u * 1024u;
constexpr std::size_t kMaxDepth = 64;

// Nesting depth outside strings, scanned without recursion.
bool within_depth(const std::string& text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxDepth) return false;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace

bool read_json(const std::string& text, boost::property_tree::ptree& tree, std::string& error) {
    tree.clear();
    if (text.size() > kMaxText) {
        error = "text of " + std::to_string(text.size()) + " bytes over the limit";
        return false;
    }
    if (!within_depth(text)) {
        error = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
        return false;
    }
    try {
        std::istringstream in(text);
        boost::property_tree::read_json(in, tree);
        return true;
    } catch (const std::exception& e) {
        tree.clear();
        error = e.what();
        return false;
    }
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
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace user
