#include <functional>
#include <set>
#include <string>

#include "tests/quayforge_weburl/weburl_fixture.h"

namespace weburl_test {
namespace {

using Getter = std::function<BrowserCode(weburl::WebUrlManager&, std::string&)>;

struct Golden {
    const char* name;
    const char* getter;
    Getter call;
    BrowserCode answer;
    std::string expected;  // after the root; "Q" stands for the common query
};

// Every catalogued getter in each of its forms; the common query is compared with its log id
// normalised.
TEST_F(WebUrlFixture, EveryGetterInEveryFormMatchesItsGoldenUrl) {
    make_table();
    std::string query;
    ASSERT_EQ(table->get_common_param(query), 0);
    const std::string q = without_logid(query);
    using M = weburl::WebUrlManager;
    const Golden rows[] = {
        {"file list, personal", "get_file_list_url",
         [](M& t, std::string& o) { return t.get_file_list_url("0", "/a b", 1, 100, o, 0, 200, 0); }, 0,
         "api/list?dir=%2fa%20b&page=1&num=100&Q"},
        {"file list, enterprise", "get_file_list_url",
         [](M& t, std::string& o) { return t.get_file_list_url("07", "/a b", 1, 100, o, 0, 200, 0); }, 0,
         "mid_enterprise_v2/api/list?app_id=47120896&cid=07&dir=%2fa%20b&page=1&num=100&Q"},
        {"file list, empty space id", "get_file_list_url",
         [](M& t, std::string& o) { return t.get_file_list_url("", "/", 1, 1, o, 0, 200, 0); }, 7, ""},
        {"folder list, personal", "get_folder_list_url",
         [](M& t, std::string& o) { return t.get_folder_list_url("0", "Ab9", 2, 5, o, 0, 200, 0); }, 0,
         "api/list?dir=Ab9&folder=1&web=1&page=2&num=5&Q"},
        {"folder list, enterprise not served", "get_folder_list_url",
         [](M& t, std::string& o) { return t.get_folder_list_url(" 1", "/", 2, 5, o, 0, 200, 0); }, 8, ""},
        {"category list, personal space still enterprise", "get_category_list_url",
         [](M& t, std::string& o) { return t.get_category_list_url("0", "", 1, 20, o, 0, 200, 0); }, 0,
         "mid_enterprise_v2/api/categorylist?app_id=47120896&cid=0&page=1&num=20&Q"},
        {"category list with parent after the query", "get_category_list_url",
         [](M& t, std::string& o) { return t.get_category_list_url("5", "/x", 1, 20, o, 0, 200, 0); }, 0,
         "mid_enterprise_v2/api/categorylist?app_id=47120896&cid=5&page=1&num=20&Q&parent_path=%2fx"},
        {"tag list", "get_tag_list_url",
         [](M& t, std::string& o) { return t.get_tag_list_url("5", 1, 20, 9, o, 0, 200, 0); }, 0,
         "mid_enterprise_v2/api/filesgetbytag?app_id=47120896&cid=5&page=1&num=20&tag_id=9&Q"},
        {"category listing v2", "get_file_list_by_category_v2_url",
         [](M& t, std::string& o) { return t.get_file_list_by_category_url("0", "[1]", 1, 50, o, 0, 200, 0); }, 0,
         "api/v2/categorylist?category=1&page=1&num=50&Q"},
        {"category listing", "get_file_list_by_category_url",
         [](M& t, std::string& o) { return t.get_file_list_by_category_url("0", "3", 1, 50, o, 0, 200, 0); }, 0,
         "api/categorylist?category=3&page=1&num=50&Q"},
        {"category listing, enterprise not served", "get_file_list_by_category_url",
         [](M& t, std::string& o) { return t.get_file_list_by_category_url("2", "3", 1, 50, o, 0, 200, 0); }, 8, ""},
        {"shared folders of a space", "get_file_list_group_url",
         [](M& t, std::string& o) { return t.get_file_list_group_url("5", 0, 100, o, 0, 200, 0); }, 0,
         "mid_enterprise_v2/api/enterprise/sharedir/getlist?app_id=47120896&cid=5&start=0&limit=100&Q"},
        {"file metas", "get_file_metas_url", [](M& t, std::string& o) { return t.get_file_metas_url(o, 0, 200, 0); },
         0, "api/filemetas?Q"},
        {"enterprise metas of the current space", "get_enterprise_batch_file_metas_url",
         [](M& t, std::string& o) { return t.get_enterprise_batch_file_metas_url(o, 0, 200, 0); }, 0,
         "mid_enterprise_v2/api/basicfilemetas?app_id=47120896&cid=0&Q"},
        {"full data key", "get_persion_file_diff_full_data_key_url",
         [](M& t, std::string& o) { return t.get_persion_file_diff_full_data_key_url(o, 0, 200, 0); }, 0,
         "api/filefullcheck?appid=318604&Q"},
    };
    std::set<std::string> covered;
    for (const Golden& row : rows) {
        SCOPED_TRACE(row.name);
        covered.insert(row.getter);
        std::string out = "previous";
        ASSERT_EQ(row.call(*table, out), row.answer);
        if (row.answer != 0) {
            EXPECT_EQ(out, "previous");
            continue;
        }
        std::string expected = std::string(kWebHttps) + row.expected;
        expected.replace(expected.find('Q'), 1, q);
        EXPECT_EQ(without_logid(out), expected);
    }
    for (const weburl::EndpointEntry& entry : weburl::kEndpointCatalogue) {
        EXPECT_TRUE(covered.count(entry.getter)) << "no golden row for " << entry.getter;
    }
}

}  // namespace
}  // namespace weburl_test
