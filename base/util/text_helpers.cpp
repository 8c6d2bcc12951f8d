#include "base/util/text_helpers.h"

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/util/ptree_json.h"
#include "base/util/strict_decimal.h"

namespace base {
namespace util {

namespace {
constexpr size_t kDevuidTailStart = 43;
}  // namespace

std::string& append_query_field(std::string& text, uint64_t flags, uint64_t bit, const std::string& item,
                                bool& first) {
    if ((flags & bit) == 0) {
        return text;
    }
    if (!first) {
        text += ", ";
    }
    text += item;
    first = false;
    return text;
}

int ctoi(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int32_t safe_string_to_int(const std::string& text) {
    int32_t value = 0;
    std::string error;
    return parse_strict_decimal(text, value, error) ? value : 0;
}

bool insert_into_json(std::string& json, const std::string& key, const std::string& value) {
    if (key.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "insert_into_json key is empty");
        return false;
    }
    try {
        boost::property_tree::ptree tree = convert_string_to_ptree(json);
        tree.put(key, value);
        const std::string text = convert_ptree_to_string(tree);
        if (text.empty()) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "insert_into_json convert string to ptree error[%s]",
                         "tree cannot be written as JSON");
            return false;
        }
        json = text;
        return true;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "insert_into_json convert string to ptree error[%s]", e.what());
        return false;
    }
}

std::string get_devuid_lastpatten(const std::string& uid) {
    try {
        if (!BASE_CHECK(uid.find_first_of("_C") != std::string::npos) || !BASE_CHECK(uid.size() > kDevuidTailStart)) {
            return std::string();
        }
        return uid.substr(kDevuidTailStart);
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_devuid_lastpatten error exception[%s]", e.what());
        return std::string();
    }
}

}  // namespace util
}  // namespace base
