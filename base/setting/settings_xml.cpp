#include "base/setting/settings_xml.h"

#include <sstream>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

namespace base {
namespace setting {

void SettingsXml::read(const std::string& text, boost::property_tree::ptree& document) {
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
