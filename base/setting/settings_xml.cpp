#include "base/setting/settings_xml.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

namespace base {
namespace setting {

namespace {

// The XML reader and the tree it builds recurse once per nested element; settings documents
// are a few levels deep, and a file or a service reply nested deeper must not exhaust the stack.
constexpr std::size_t kMaxDepth = 256;

std::size_t skip_past(const std::string& text, std::size_t from, const char* end) {
    const std::size_t at = text.find(end, from);
    return at == std::string::npos ? text.size() : at + std::strlen(end);
}

// The deepest element nesting, counted as the reader opens elements: comments, CDATA,
// declarations and quoted attribute values open none; "</" and "/>" close one.
std::size_t nesting_depth(const std::string& text) {
    std::size_t depth = 0, deepest = 0, i = 0;
    while ((i = text.find('<', i)) != std::string::npos) {
        if (text.compare(i, 4, "<!--") == 0) {
            i = skip_past(text, i + 4, "-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            i = skip_past(text, i + 9, "]]>");
        } else if (text.compare(i, 2, "<?") == 0) {
            i = skip_past(text, i + 2, "?>");
        } else if (text.compare(i, 2, "<!") == 0) {
            i = skip_past(text, i + 2, ">");
        } else if (text.compare(i, 2, "</") == 0) {
            if (depth > 0) --depth;
            i = skip_past(text, i + 2, ">");
        } else {
            std::size_t j = i + 1;
            char quote = 0;
            for (; j < text.size(); ++j) {
                const char c = text[j];
                if (quote != 0) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (j >= text.size() || text[j - 1] != '/') deepest = std::max(deepest, ++depth);
            i = j + 1;
        }
    }
    return deepest;
}

}  // namespace

void SettingsXml::read(const std::string& text, boost::property_tree::ptree& document) {
    if (nesting_depth(text) > kMaxDepth)
        throw boost::property_tree::xml_parser_error("elements nested too deeply", std::string(), 0);
    std::istringstream in(text);
    boost::property_tree::read_xml(in, document);
}

std::string SettingsXml::write(const boost::property_tree::ptree& document) {
    std::ostringstream out;
    boost::property_tree::write_xml(out, document,
                                    boost::property_tree::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
    return out.str();
}

// ASCII letters, "_" and ":" may start a name, digits, "-" and "." may follow; bytes of
// multi-byte UTF-8 characters are taken as letters. "xml..." and "<xmlattr>" stay reserved.
bool SettingsXml::is_name(const std::string& text) {
    if (text.empty() || text == "<xmlattr>" || text == "<xmltext>" || text == "<xmlcomment>") return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
        const bool follow = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!(start || (i > 0 && follow))) return false;
    }
    return true;
}

}  // namespace setting
}  // namespace base
