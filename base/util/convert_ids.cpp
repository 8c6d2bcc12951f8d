#include "base/util/convert_ids.h"

#include <stdexcept>

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/util/ptree_json.h"

namespace base {
namespace util {
namespace {

using boost::property_tree::ptree;

bool read_array(const char* text, ptree& tree) {
    if (!BASE_CHECK(text != nullptr && *text != '\0')) return false;
    std::string error;
    if (!read_json_bounded(text, tree, &error)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "parse ids exception[%s]", error.c_str());
        return false;
    }
    if (tree.empty() && !tree.data().empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "parse ids exception[%s]", "not an array");
        return false;
    }
    for (const auto& item : tree) {
        if (!item.first.empty()) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "parse ids exception[%s]", "not an array");
            return false;
        }
    }
    return true;
}

std::uint32_t read_unsigned(const std::string& text) {
    if (text.empty()) throw std::invalid_argument("empty id");
    const bool negative = text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.size() > 20 || digits.find_first_not_of("0123456789") != std::string::npos) {
        throw std::invalid_argument("id is not a number");
    }
    const std::uint32_t value = static_cast<std::uint32_t>(std::stoull(digits));
    return negative ? static_cast<std::uint32_t>(0u - value) : value;
}

}  // namespace

BrowserCode convert_ids(const char* text, std::vector<std::uint32_t>& ids) {
    ptree tree;
    if (!read_array(text, tree)) return 7;
    std::vector<std::uint32_t> read;
    try {
        for (const auto& item : tree) {
            if (!item.second.empty()) throw std::invalid_argument("id is not a number");
            read.push_back(read_unsigned(item.second.data()));
        }
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "parse ids exception[%s]", e.what());
        return 7;
    }
    ids.insert(ids.end(), read.begin(), read.end());
    return 0;
}

BrowserCode convert_ids(const char* text, std::vector<std::string>& ids) {
    ptree tree;
    if (!read_array(text, tree)) return 7;
    for (const auto& item : tree) ids.push_back(item.second.data());
    return 0;
}

}  // namespace util
}  // namespace base
