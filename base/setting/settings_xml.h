#pragma once

#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

namespace base {
namespace setting {

// XML text of the settings documents, as the property-tree reader and writer handle it.
class SettingsXml {
public:
    // Throws the property tree's parser error for text that is not XML or nests elements
    // deeper than 256.
    static void read(const std::string& text, boost::property_tree::ptree& document);
    // Declaration with encoding "utf-8", a line feed, then the tree without indentation.
    static std::string write(const boost::property_tree::ptree& document);
    // True when the text can stand as an XML element or attribute name and be read back as
    // the same name (names reach the files from the service and from callers).
    static bool is_name(const std::string& text);
};

}  // namespace setting
}  // namespace base
