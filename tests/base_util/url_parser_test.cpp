#include <gtest/gtest.h>

#include <string>

#include "base/util/url_parser.h"

namespace {

struct UrlCase {
    const char* name;
    std::string url;
    std::string protocol, host;
    int port;
    std::string path, query;
};

class UrlParserTest : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlParserTest, SplitsIntoFields) {
    const UrlCase& c = GetParam();
    base::UrlParser parser;
    parser.parse(c.url);
    EXPECT_EQ(parser.protocol, c.protocol);
    EXPECT_EQ(parser.host, c.host);
    EXPECT_EQ(parser.port, c.port);
    EXPECT_EQ(parser.path, c.path);
    EXPECT_EQ(parser.query, c.query);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlParserTest,
    testing::Values(
        UrlCase{"FullUrl", "https://pan.example.com:8443/rest/2.0?method=list&dir=/a", "https", "pan.example.com", 8443,
                "/rest/2.0", "?method=list&dir=/a"},
        UrlCase{"NoSchemeGivesEmptyProtocol", "pan.example.com/a/b", "", "pan.example.com", 0, "/a/b", ""},
        UrlCase{"QueryRightAfterHostKeepsItsSlash", "http://h.example?x=/y", "http", "h.example", 0, "", "?x=/y"},
        UrlCase{"SchemeOnlyIsNoScheme", "https://", "", "https", 0, "//", ""},
        UrlCase{"HostAndPortWithoutScheme", "h.example:80", "", "h.example", 80, "", ""},
        UrlCase{"ColonWithoutDigitsLeavesPortZero", "http://h.example:/x", "http", "h.example", 0, "/x", ""},
        UrlCase{"PortBeyondRangeIsRefused", "http://h:2147483648/", "http", "h", 0, "/", ""},
        UrlCase{"MostNegativePortIsAccepted", "http://h:-2147483648/", "http", "h", -2147483647 - 1, "/", ""},
        UrlCase{"QuestionMarkBeforeColonEndsSplitting", "host?a:b/c", "", "host", 0, "", "?a:b/c"},
        UrlCase{"CaseIsKept", "HTTPS://Host.Example/Path?Q=V", "HTTPS", "Host.Example", 0, "/Path", "?Q=V"},
        UrlCase{"UserInfoMakesThePortFail", "ftp://user:secret@h.example/x", "ftp", "user", 0, "/x", ""},
        UrlCase{"PlusSignedPort", "h:+81", "", "h", 81, "", ""}),
    [](const testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

TEST(UrlParser, EmptyTextChangesNothingAndASecondParseOverwritesOnlyWhatItSets) {
    base::UrlParser parser;
    parser.parse("https://a.example:1/p?q");
    parser.parse("");
    EXPECT_EQ(parser.host, "a.example");
    parser.parse("b.example");
    EXPECT_EQ(parser.protocol, "https") << "a text without scheme leaves the protocol";
    EXPECT_EQ(parser.host, "b.example") << "the host is always assigned";
    EXPECT_EQ(parser.port, 1);
    EXPECT_EQ(parser.path, "/p");
    EXPECT_EQ(parser.query, "?q");
}

}  // namespace
