#include <gtest/gtest.h>

#include <string>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "base/setting/settings_xml.h"

using base::setting::SettingsXml;

namespace {

std::string nested(std::size_t depth, const std::string& open = "<a>", const std::string& close = "</a>") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

bool reads(const std::string& text) {
    boost::property_tree::ptree document;
    try {
        SettingsXml::read(text, document);
        return true;
    } catch (const boost::property_tree::xml_parser_error&) {
        return false;
    }
}

}  // namespace

// A stored file or a reply nested thousands deep used to exhaust the reader's stack.
TEST(SettingsXml, NestingDeeperThanTheBoundIsAParseErrorNotACrash) {
    struct Case {
        const char* rule;
        std::string text;
        bool accepted;
    };
    const std::string wide = "<r>" + std::string() + [] {
        std::string siblings;
        for (int i = 0; i < 2000; ++i) siblings += "<k v=\"/>\"/><!-- <x> --><![CDATA[<y>]]>";
        return siblings;
    }() + "</r>";
    const Case cases[] = {
        {"a document at the bound reads", nested(256), true},
        {"one level past the bound is refused", nested(257), false},
        {"a very deep document is refused", nested(200000), false},
        {"self-closing siblings, comments and CDATA open nothing", wide, true},
        {"a quoted \"/>\" does not close its element", nested(300, "<a x=\"/>\">"), false},
        {"so does one in single quotes", nested(300, "<a x='/>'>"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(c.accepted, reads(c.text));
    }
}
