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
    // Signed in, with the server clock still so the signature stays the same for every row.
    ASSERT_EQ(table->init_internal_state(login_json("314", "sign")), 0);
    ASSERT_EQ(table->set_timestamp(1700000000), 0);
    now_ms += 10;
    std::string token;
    ASSERT_EQ(table->get_tmstoken(token), 0);
    std::string query;
    ASSERT_EQ(table->get_common_param(query), 0);
    ASSERT_NE(query.find("&rand="), std::string::npos);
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
        {"create, personal", "get_file_create_url",
         [](M& t, std::string& o) { return t.get_file_create_url(0, 200, 0, "0", o); }, 0, "api/create?a=commit&Q"},
        {"create, enterprise", "get_file_create_url",
         [](M& t, std::string& o) { return t.get_file_create_url(0, 200, 0, "4", o); }, 0,
         "mid_enterprise_v2/api/create?a=commit&app_id=47120896&cid=4&Q"},
        {"delete, empty space id is enterprise", "get_file_delete_url",
         [](M& t, std::string& o) { return t.get_file_delete_url(0, 200, 0, "", o); }, 0,
         "mid_enterprise_v2/api/filemanager?opera=delete&app_id=47120896&cid=&Q"},
        {"rename, asynchronous", "get_file_rename_url",
         [](M& t, std::string& o) { return t.get_file_rename_url(0, 200, 0, true, "0", o); }, 0,
         "api/filemanager?opera=rename&async=2&Q"},
        {"rename, synchronous", "get_file_rename_url",
         [](M& t, std::string& o) { return t.get_file_rename_url(0, 200, 0, false, "0", o); }, 0,
         "api/filemanager?opera=rename&Q"},
        {"move, asynchronous enterprise", "get_file_move_url",
         [](M& t, std::string& o) { return t.get_file_move_url(0, 200, 0, true, "6", o); }, 0,
         "mid_enterprise_v2/api/filemanager?opera=move&app_id=47120896&cid=6&async=2&Q"},
        {"copy ignores the space", "get_file_copy_url",
         [](M& t, std::string& o) { t.set_cid("9"); return t.get_file_copy_url(0, 200, 0, true, o); }, 0,
         "api/filemanager?opera=copy&async=2&Q"},
        {"task query, personal", "get_task_query_url",
         [](M& t, std::string& o) { return t.get_task_query_url(0, 200, 0, "0", "t-1/x", o); }, 0,
         "api/taskquery?taskid=t-1/x&app_id=318604&Q"},
        {"task query, enterprise", "get_task_query_url",
         [](M& t, std::string& o) { return t.get_task_query_url(0, 200, 0, "3", "t1", o); }, 0,
         "mid_enterprise_v2/api/taskquery?taskid=t1&app_id=47120896&cid=3&Q"},
        {"file record of the current space", "get_add_file_record_url",
         [](M& t, std::string& o) { t.set_cid("0"); return t.get_add_file_record_url(o, 0, 200, 0); }, 0,
         "mid_enterprise_v2/api/enterprise/log/file/addrecord?app_id=47120896&cid=0&Q"},
        {"customised permits", "get_permit_list",
         [](M& t, std::string& o) { return t.get_permit_list(0, 200, 0, "0", o); }, 0,
         "enterprise/acp/entfilepermit/queryCustomizedPermit?cid=0&product_id=10000&Q"},
        {"system folder permits", "get_system_dir_permit_list",
         [](M& t, std::string& o) { return t.get_system_dir_permit_list(0, 200, 0, "0", o); }, 0,
         "mid_enterprise_v2/api/enterprise/permit/systemdirlist?app_id=47120896&cid=0&Q"},
        {"permit conflicts", "get_enterprise_file_permit_conflict_info_url",
         [](M& t, std::string& o) { t.set_cid("8"); return t.get_enterprise_file_permit_conflict_info_url(o); }, 0,
         "enterprise/acp/filepermit/conflictinfo?cid=8&Q"},
        {"workspace head revision", "get_work_space_head_revision_url",
         [](M& t, std::string& o) { return t.get_work_space_head_revision_url(0, 200, 0, o); }, 0,
         "workspace/headrevision?product_type=workspace&Q"},
        {"workspace fingerprint", "get_work_space_fingerprint_check_url",
         [](M& t, std::string& o) { return t.get_work_space_fingerprint_check_url(0, 200, 0, o); }, 0,
         "workspace/fingerprintcheck?product_type=workspace&Q"},
        {"workspace batch download", "get_work_space_batch_download_url",
         [](M& t, std::string& o) { return t.get_work_space_batch_download_url(0, 200, 0, o); }, 0,
         "api/download?product_type=workspace&Q"},
        {"workspace full check", "get_work_space_full_check_url",
         [](M& t, std::string& o) { return t.get_work_space_full_check_url(0, 200, 0, o); }, 0,
         "workspace/fullcheck?product_type=workspace&Q"},
        {"workspace revision diff", "get_work_space_diff_revision_url",
         [](M& t, std::string& o) { return t.get_work_space_diff_revision_url(0, 200, 0, o); }, 0,
         "workspace/diffrevision?product_type=workspace&Q"},
        {"workspace records carry the token", "get_work_space_operate_record_url",
         [](M& t, std::string& o) { return t.get_work_space_operate_record_url(0, 200, 0, o); }, 0,
         "workspace/behaviorlist?product=workspace&tmstoken=" + token + "&Q"},
        {"workspace flow", "get_work_space_query_flow_url",
         [](M& t, std::string& o) { return t.get_work_space_query_flow_url(0, 200, 0, o); }, 0,
         "workspace/flowinfoquery?product_type=workspace&Q"},
        {"workspace users", "get_work_space_query_use_url",
         [](M& t, std::string& o) { return t.get_work_space_query_use_url(0, 200, 0, o); }, 0,
         "workspace/userquery?product_type=workspace&Q"},
        {"workspace versions", "get_work_space_file_version_url",
         [](M& t, std::string& o) { return t.get_work_space_file_version_url(0, 200, 0, o); }, 0,
         "workspace/fileversion?product_type=workspace&Q"},
        {"workspace diff", "get_work_space_file_diff_url",
         [](M& t, std::string& o) { return t.get_work_space_file_diff_url(0, 200, 0, o); }, 0,
         "workspace/filediff?block_list=1&product_type=workspace&Q"},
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
        expected.replace(expected.rfind("&Q") != std::string::npos ? expected.rfind("&Q") + 1 : expected.rfind('Q'), 1, q);
        EXPECT_EQ(without_logid(out), expected);
    }
    for (const weburl::EndpointEntry& entry : weburl::kEndpointCatalogue) {
        EXPECT_TRUE(covered.count(entry.getter)) << "no golden row for " << entry.getter;
    }
}

// Getters that need the login token fail signed out; root-tested getters fail on an empty root.
TEST_F(WebUrlFixture, TokenAndRootChecksLeaveTheOutputAlone) {
    make_table();
    using M = weburl::WebUrlManager;
    const std::pair<const char*, Getter> rows[] = {
        {"file record signed out", [](M& t, std::string& o) { return t.get_add_file_record_url(o, 0, 200, 0); }},
        {"workspace records signed out",
         [](M& t, std::string& o) { return t.get_work_space_operate_record_url(0, 200, 0, o); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        std::string out = "previous";
        EXPECT_EQ(row.second(*table, out), 5);
        EXPECT_EQ(out, "previous");
    }
    // After uninitialize the roots are empty: only root-tested getters notice.
    ASSERT_EQ(table->uninitialize(), 0);
    std::string out = "previous";
    EXPECT_EQ(table->get_task_query_url(0, 200, 0, "0", "t", out), 5);
    EXPECT_EQ(out, "previous");
    EXPECT_EQ(table->get_file_create_url(0, 200, 0, "0", out), 0);
    EXPECT_EQ(out.rfind("api/create?a=commit&clienttype=", 0), 0u) << out;
}

}  // namespace
}  // namespace weburl_test
