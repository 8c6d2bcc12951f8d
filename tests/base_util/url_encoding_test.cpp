#include <gtest/gtest.h>

#include <string>

#include "base/util/url_encoding.h"

namespace {

using base::util::url_decode;
using base::util::url_encode;

TEST(UrlEncode, EscapesAllButLettersAndDigitsAndKeepsDoubleByteCharactersWhole) {
    struct Case {
        const char* name;
        std::string text;
        std::string encoded;
    } cases[] = {
        {"space is escaped", "a b", "a%20b"},
        {"unreserved marks are escaped too", "-_.~", "%2d%5f%2e%7e"},
        {"UTF-8 bytes pull the next byte along", "\xE4\xB8\xAD" "a", "%e4%b8%ad%61"},
        {"a double-byte lead takes a letter trail above A", "\xB0" "B", "%b0%42"},
        {"a trail of A or below stands on its own", "\xB0" "A1", "%b0A1"},
        {"a lead at the end has nothing to take", "x\xC4", "x%c4"},
        {"0x81 is not a lead byte", "\x81" "b", "%81b"},
        {"0xFE is not a lead byte", "\xFE" "b", "%feb"},
        {"letters and digits are copied", "AZaz09", "AZaz09"},
        {"empty", "", ""},
        {"slash and query marks", "/a?b=c&d", "%2fa%3fb%3dc%26d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(url_encode(c.text), c.encoded);
    }
}

TEST(UrlDecode, PlusPercentAndShortEscapes) {
    struct Case {
        const char* name;
        std::string text;
        std::string decoded;
    } cases[] = {
        {"plus is a space and escapes are bytes", "a+b%41", std::string("a b") + "A"},
        {"non-hex digits count as zero", "%zz", std::string(1, '\0')},
        {"upper and lower hex", "%e4%B8%aD", "\xE4\xB8\xAD"},
        {"a percent at the end is kept", "ab%", "ab%"},
        {"a percent with one character after it is kept", "ab%4", "ab%4"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(url_decode(c.text), c.decoded);
    }
}

TEST(UrlEncode, DecodeReversesEncodeForEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(url_decode(url_encode(all)), all);
}

TEST(HexHelpers, BinToStrAndFromHex) {
    const unsigned char data[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(base::util::bin_to_str(data, 4), "000fa5ff");
    EXPECT_EQ(base::util::bin_to_str(nullptr, 4), "");
    EXPECT_EQ(base::util::bin_to_str(data, 0), "");
    const struct {
        char c;
        int value;
    } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', 0}, {' ', 0}};
    for (const auto& d : digits) {
        SCOPED_TRACE(d.c);
        EXPECT_EQ(base::util::from_hex(static_cast<unsigned char>(d.c)), d.value);
    }
}

}  // namespace
