#include "base/util/encoding_conversion.h"

#include <boost/locale/encoding.hpp>

#include "base/internal_log.h"
#include "base/platform/text_conversion.h"

namespace base {
namespace util {

namespace {
constexpr char kGbk[] = "GBK";
constexpr char kUtf8[] = "UTF-8";
}  // namespace

std::string convert_to_system_encoding(std::string text) {
    try {
        if (base::platform::get_system_encoding() != kGbk) {
            return text;
        }
        return boost::locale::conv::between(text, kGbk, kUtf8, boost::locale::conv::skip);
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "convert_to_system_encoding error exception[%s]", e.what());
        return text;
    }
}

std::string convert_from_system_encoding(std::string text) {
    try {
        if (base::platform::get_system_encoding() != kGbk) {
            return text;
        }
        return boost::locale::conv::between(text, kUtf8, kGbk, boost::locale::conv::skip);
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "convert_from_system_encoding error exception[%s]", e.what());
        return text;
    }
}

std::string convert_encoding(const std::string& text, const std::string& to_charset,
                             const std::string& from_charset) {
    try {
        return boost::locale::conv::between(text, to_charset, from_charset, boost::locale::conv::skip);
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "convert_encoding error exception[%s]", e.what());
        return text;
    }
}

}  // namespace util
}  // namespace base
