#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/util/share_link.h"
#include "tests/base_util/fake_setting_stores.h"

namespace {

using base::util::ShareLinkItem;

const std::string kCodeWords = "\xE6\x8F\x90\xE5\x8F\x96\xE7\xA0\x81";  // extraction code
const std::string kFullColon = "\xEF\xBC\x9A";

struct ExtractCase {
    const char* name;
    std::string text;
    int code;
    std::string surl;
    std::string pwd;
};

class ShareLinkTest : public ::testing::Test {
protected:
    base_util_test::FakeStoresScope scope;
};

TEST_F(ShareLinkTest, ExtractsIdAndCodeInEveryForm) {
    const ExtractCase cases[] = {
        {"query form adds the leading 1", "see https://share.tolmeracumbrel.com/share/init?surl=abcd&pwd=wxyz", 0, "1abcd", "wxyz"},
        {"query form keeps an id that has its 1", "https://share.tolmeracumbrel.com/share/init?surl=1abcd&pwd=wxyz", 0, "1abcd",
         "wxyz"},
        {"query code runs to the end, spaces included", "https://share.tolmeracumbrel.com/share/init?surl=ab&pwd=w z", 0, "1ab",
         "w z"},
        {"short link with the code words and a full-width colon",
         "https://share.tolmeracumbrel.com/s/1AbCdEf " + kCodeWords + kFullColon + " q1w2", 0, "1AbCdEf", "q1w2"},
        {"ascii colon without spaces", "https://share.tolmera.com/s/1xyz " + kCodeWords + ":ab12", 0, "1xyz", "ab12"},
        {"five-character code gives its first four",
         "https://share.tolmeracumbrel.com/s/1AbCdEf " + kCodeWords + kFullColon + " q1w2e", 0, "1AbCdEf", "q1w2"},
        {"code in the link's own query", "http://share.tolmeracumbrel.com/s/1Qq?pwd=abcd", 0, "1Qq", "abcd"},
        {"no code is a success with an empty code", "https://share.tolmeracumbrel.com/s/1NoCode", 0, "1NoCode", ""},
        {"empty host is accepted", "https:///s/1Empty", 0, "1Empty", ""},
        {"id ends at the question mark", "https://share.tolmeracumbrel.com/s/?x=1", 1, "", ""},
        {"unknown host", "https://evil.example.org/s/1abc", 1, "", ""},
        {"dot acts as a wildcard", "https://shareXtolmeracumbrel.com/s/1dot", 0, "1dot", ""},
        {"fragment ends the id", "https://share.tolmeracumbrel.com/s/1frag#top", 0, "1frag", ""},
        {"no link at all", "nothing to see here", 1, "", ""},
    };
    for (const ExtractCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string surl;
        std::string pwd;
        EXPECT_EQ(c.code, base::util::extract_sharelink_info(c.text, surl, pwd));
        EXPECT_EQ(c.surl, surl);
        EXPECT_EQ(c.pwd, pwd);
    }
}

TEST_F(ShareLinkTest, DomainSettingReplacesTheBuiltInList) {
    scope.stores.app->values[{"application", "sharelink_extend_domains"}] = "files.example.net|other.example.net";
    std::string surl;
    std::string pwd;
    EXPECT_EQ(1, base::util::extract_sharelink_info("https://share.tolmeracumbrel.com/s/1abc", surl, pwd));
    EXPECT_EQ(0, base::util::extract_sharelink_info("https://other.example.net/s/1abc", surl, pwd));
    EXPECT_EQ("1abc", surl);
}

struct MultiCase {
    const char* name;
    std::string text;
    int max_count;
    std::vector<std::string> surls;
    std::vector<std::string> pwds;
    int left;
};

TEST_F(ShareLinkTest, CollectsDistinctLinksUpToTheLimit) {
    const MultiCase cases[] = {
        {"limit of two among four, one repeated",
         "https://share.tolmeracumbrel.com/s/1a https://share.tolmeracumbrel.com/s/1b\nhttps://share.tolmeracumbrel.com/s/1a "
         "https://share.tolmeracumbrel.com/s/1c https://share.tolmeracumbrel.com/s/1d",
         2, {"1a", "1b"}, {"", ""}, 2},
        {"single link takes a code written after it", "https://share.tolmeracumbrel.com/s/1one " + kCodeWords + " zz99", 5,
         {"1one"}, {"zz99"}, 0},
        {"two links leave outside codes alone",
         "https://share.tolmeracumbrel.com/s/1one https://share.tolmeracumbrel.com/s/1two " + kCodeWords + " zz99", 5, {"1one", "1two"},
         {"", ""}, 0},
        {"negative limit counts everything as left", "https://share.tolmeracumbrel.com/s/1a https://share.tolmeracumbrel.com/s/1b", -3,
         {}, {}, 2},
        {"foreign links skipped", "http://example.org/x https://share.tolmeracumbrel.com/share/init?surl=q&pwd=abcd", 5, {"1q"},
         {"abcd"}, 0},
        {"empty text", "", 5, {}, {}, 0},
    };
    for (const MultiCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ShareLinkItem> items{{"stale", "x"}};
        int left = 99;
        EXPECT_EQ(0, base::util::extract_multi_sharelink_info(c.text, items, c.max_count, left));
        std::vector<std::string> surls;
        std::vector<std::string> pwds;
        for (const auto& item : items) {
            surls.push_back(item.surl);
            pwds.push_back(item.pwd);
        }
        EXPECT_EQ(c.surls, surls);
        EXPECT_EQ(c.pwds, pwds);
        EXPECT_EQ(c.left, left);
    }
}

TEST(ShareLinkParams, SplitsTheQueryWithoutDecoding) {
    using Map = std::unordered_map<std::string, std::string>;
    struct Case {
        const char* name;
        const char* url;
        Map expected;
    } cases[] = {
        {"key without value and value with =", "https://h/p?x=1&y&z=2=3", {{"x", "1"}, {"y", ""}, {"z", "2=3"}}},
        {"no question mark", "https://h/p", {}},
        {"double ampersand and trailing one", "a?k=%20v&&k=w#f&", {{"k", "w#f"}, {"", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, base::util::parse_url_params(c.url));
    }
}

TEST(ShareLinkParams, RecognisesTheSearchPageMarkerExactly) {
    EXPECT_TRUE(base::util::is_aisearch_url("https://h/p?from=push_ai_search_page&x=1"));
    EXPECT_FALSE(base::util::is_aisearch_url("https://h/p?FROM=PUSH_AI_SEARCH_PAGE"));
    EXPECT_FALSE(base::util::is_aisearch_url("from=push_ai_search"));
}

}  // namespace
