#include <functional>
#include <set>
#include <string>

#include "base/util/url_encoding.h"
#include "tests/quayforge_weburl/weburl_fixture.h"

namespace weburl_test {
namespace {

using Getter = std::function<BrowserCode(weburl::WebUrlManager&, std::string&)>;
using M = weburl::WebUrlManager;

// Getters of the two common parameter orders, called as a first attempt.
Getter out_codes(BrowserCode (M::*f)(std::string&, int32_t, int32_t, int32_t)) {
    return [f](M& t, std::string& o) { return (t.*f)(o, 0, 200, 0); };
}
Getter codes_out(BrowserCode (M::*f)(int32_t, int32_t, int32_t, std::string&)) {
    return [f](M& t, std::string& o) { return (t.*f)(0, 200, 0, o); };
}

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
    store().put("url", "zdx_thumbnail_root_path", "https://127.0.0.1:9448/");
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
    std::string device;
    table->get_device_id(device, true);
    const std::string dss = "&appid=318604&tmstoken=" + token + "&Q";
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
        {"locate upload, personal", "get_locate_upload_url",
         [](M& t, std::string& o) { t.set_cid("0"); return t.get_locate_upload_url(o, 0, 200, 0); }, 0,
         "https://127.0.0.1:9445/rest/2.0/zdx/file?app_id=318604&method=locateupload&esl=1&ehps=0&upload_version=2.0&Q"},
        {"locate upload, current space", "get_locate_upload_url",
         [](M& t, std::string& o) { t.set_cid("12"); return t.get_locate_upload_url(o, 0, 200, 0); }, 0,
         "https://127.0.0.1:9445/rest/2.0/zdx/file?app_id=47120896&method=locateupload&esl=1&ehps=0&upload_version=2.0"
         "&cid=12&Q"},
        {"locate upload, empty current space", "get_locate_upload_url",
         [](M& t, std::string& o) { t.set_cid(""); return t.get_locate_upload_url(o, 0, 200, 0); }, 5, ""},
        {"upload server", "get_zdx_upload_server", [](M& t, std::string& o) { return t.get_zdx_upload_server(o); },
         0, "https://127.0.0.1:9447"},
        {"precreate, personal", "get_precreate_url",
         [](M& t, std::string& o) { return t.get_precreate_url(o, 0, 200, 0, "0"); }, 0, "api/precreate?Q"},
        {"precreate, enterprise", "get_precreate_url",
         [](M& t, std::string& o) { return t.get_precreate_url(o, 0, 200, 0, ""); }, 0,
         "mid_enterprise_v2/api/precreate?app_id=47120896&cid=&Q"},
        {"part list, personal", "get_partlist_url",
         [](M& t, std::string& o) { return t.get_partlist_url(o, 0, 200, 0, "0"); }, 0, "api/batch/getpartlist?Q"},
        {"part list, enterprise", "get_partlist_url",
         [](M& t, std::string& o) { return t.get_partlist_url(o, 0, 200, 0, "3"); }, 0,
         "mid_enterprise_v2/api/getpartlist?app_id=47120896&cid=3&Q"},
        {"commit, enterprise", "get_commit_url",
         [](M& t, std::string& o) { return t.get_commit_url(o, 0, 200, 0, "3"); }, 0,
         "mid_enterprise_v2/api/create?a=commit&app_id=47120896&cid=3&Q"},
        {"incremental commit", "get_commit_inc_url",
         [](M& t, std::string& o) { return t.get_commit_inc_url(o, 0, 200, 0); }, 0, "workspace/increasecommit?Q"},
        {"block upload, personal with resume", "get_superfile2_upload_address_url",
         [](M& t, std::string& o) {
             t.set_cid("0");
             return t.get_superfile2_upload_address_url("https://u.example/", "/a b.txt", "N1/2", 3, 8589934592LL,
                                                         true, o);
         },
         0,
         "https://u.example/rest/2.0/zdx/superfile2?app_id=318604&method=upload&path=%2fa%20b%2etxt&uploadid=N1%2f2"
         "&partseq=3&partoffset=8589934592&x-enable-resume=1&Q"},
        {"block upload, enterprise", "get_superfile2_upload_address_url",
         [](M& t, std::string& o) {
             t.set_cid("5");
             return t.get_superfile2_upload_address_url("https://u.example/", "p", "u", 0, 0, false, o);
         },
         0,
         "https://u.example/rest/2.0/zdx/superfile2?app_id=47120896&method=upload&path=p&uploadid=u&partseq=0"
         "&partoffset=0&cid=5&Q"},
        {"block upload, empty upload id", "get_superfile2_upload_address_url",
         [](M& t, std::string& o) {
             t.set_cid("");
             return t.get_superfile2_upload_address_url("https://u.example/", "p", "", 0, 0, false, o);
         },
         7, ""},
        {"download address, personal", "get_file_download_address_url",
         [](M& t, std::string& o) { t.set_cid("0"); return t.get_file_download_address_url("/v.mp4", o); }, 0,
         "https://127.0.0.1:9445/rest/2.0/zdx/file?app_id=318604&method=download&check_blue=1&ec=1&path=%2fv%2emp4"
         "&open_pflag=0"},
        {"download address, enterprise", "get_file_download_address_url",
         [](M& t, std::string& o) { t.set_cid("4"); return t.get_file_download_address_url("x", o); }, 0,
         "https://127.0.0.1:9445/mid_enterprise_v2/rest/2.0/zdx/file?app_id=47120896&method=download&check_blue=1"
         "&ec=1&path=x&cid=4&open_pflag=0"},
        {"download address, empty path", "get_file_download_address_url",
         [](M& t, std::string& o) { return t.get_file_download_address_url("", o); }, 7, ""},
        {"share listing, paged", "get_share_download_url",
         [](M& t, std::string& o) { return t.get_share_download_url(5, 100, o, 0, 200, 0); }, 0,
         "api/sharedownload?start=5&limit=100&Q"},
        {"share listing, unpaged", "get_share_download_unpaged_url",
         [](M& t, std::string& o) { return t.get_share_download_url(5, 0, o, 0, 200, 0); }, 0, "api/sharedownload?Q"},
        {"torrent detection adds a second log id", "get_torrent_detect_url",
         [](M& t, std::string& o) { return t.get_torrent_detect_url(0, 200, 0, o); }, 0,
         "rest/2.0/services/cloud_dl?method=gprogress&app_id=318604&Q&logid=L"},
        {"file id check, retried in a space", "get_p2p_cms_check_url",
         [](M& t, std::string& o) { t.set_cid("7"); return t.get_p2p_cms_check_url(2, 200, 0, "/a", o); }, 0,
         "cms/fgid?method=query&path=%2fa&version=&cr_cnt=0&wp_retry_num=2&cid=7"},
        {"thumbnail writes quality, height, width", "get_thumbnail_url",
         [](M& t, std::string& o) { return t.get_thumbnail_url("/i.jpg", 1, 2, 3, o); }, 0,
         "https://127.0.0.1:9448/rest/2.0/zdx/thumbnail?app_id=318604&method=generate&ec=1&path=%2fi%2ejpg&quality=3"
         "&height=2&width=1&Q"},
        {"device service device?method=version", "get_device_version_url", out_codes(&M::get_device_version_url), 0, "rest/2.0/dss/device?method=version" + dss},
        {"device service device?method=list", "get_device_list_url", out_codes(&M::get_device_list_url), 0, "rest/2.0/dss/device?method=list" + dss},
        {"device service device?method=modify", "get_device_modify_url", out_codes(&M::get_device_modify_url), 0, "rest/2.0/dss/device?method=modify" + dss},
        {"device service channel?method=pushpublic", "get_device_message_push_url", out_codes(&M::get_device_message_push_url), 0, "rest/2.0/dss/channel?method=pushpublic" + dss},
        {"device service online?method=report", "get_device_online_report_url", out_codes(&M::get_device_online_report_url), 0, "rest/2.0/dss/online?method=report" + dss},
        {"device service channel?method=report", "get_device_channel_report_url", out_codes(&M::get_device_channel_report_url), 0, "rest/2.0/dss/channel?method=report" + dss},
        {"device service channel?method=setswitch", "get_device_channel_set_switch_url", out_codes(&M::get_device_channel_set_switch_url), 0, "rest/2.0/dss/channel?method=setswitch" + dss},
        {"device service command?method=delete", "get_device_cmd_delete_url", out_codes(&M::get_device_cmd_delete_url), 0, "rest/2.0/dss/command?method=delete" + dss},
        {"device service command?method=fetch", "get_device_cmd_fetch_url", out_codes(&M::get_device_cmd_fetch_url), 0, "rest/2.0/dss/command?method=fetch" + dss},
        {"device service command?method=suspend", "get_device_cmd_pause_url", out_codes(&M::get_device_cmd_pause_url), 0, "rest/2.0/dss/command?method=suspend" + dss},
        {"device service command?method=publish", "get_device_cmd_publish_url", out_codes(&M::get_device_cmd_publish_url), 0, "rest/2.0/dss/command?method=publish" + dss},
        {"device service command?method=resume", "get_device_cmd_resume_url", out_codes(&M::get_device_cmd_resume_url), 0, "rest/2.0/dss/command?method=resume" + dss},
        {"device service task?method=report", "get_device_task_report_url", out_codes(&M::get_device_task_report_url), 0, "rest/2.0/dss/task?method=report" + dss},
        {"device service task?method=listbyuser", "get_device_task_list_url", out_codes(&M::get_device_task_list_url), 0, "rest/2.0/dss/task?method=listbyuser" + dss},
        {"device service task?method=listbytime", "get_device_task_list_by_time_url", out_codes(&M::get_device_task_list_by_time_url), 0, "rest/2.0/dss/task?method=listbytime" + dss},
        {"device register", "get_device_register_url",
         [](M& t, std::string& o) { return t.get_device_register_url(0, o, 0, 200, 0); }, 0,
         "rest/2.0/dss/device?method=register&type=0&Q"},
        {"device unbind", "get_device_bind_url",
         [](M& t, std::string& o) { return t.get_device_bind_url(o, "unbind", 0, 200, 0); }, 0,
         "rest/2.0/dss/device?method=unbind&appid=318604&Q"},
        {"dcs list", "get_cumbrel_dcs_url", [](M& t, std::string& o) { return t.get_cumbrel_dcs_url(o, "device", "list"); },
         0, "rest/2.0/dcs/device?method=list&Q"},
        {"collaborative push", "get_device_collaborativepush_url", out_codes(&M::get_device_collaborativepush_url), 0,
         "rest/2.0/dss/collaborativepush?method=report&appid=318604&Q"},
        {"device status check carries a second log id", "get_check_device_status_url",
         codes_out(&M::get_check_device_status_url), 0, "api/device/anticheck?Q&logid=L"},
        {"scene check ends with the device id", "get_check_device_scene_status_url",
         codes_out(&M::get_check_device_scene_status_url), 0, "api/multidevice/check?Q&deviceid=" + device},
        {"disk check", "get_verify_usb_info_url", codes_out(&M::get_verify_usb_info_url), 0,
         "rest/2.0/kodrev/device?method=iotconfigquery&config_channel=iot_upan&Q&logid=L"},
        {"disk binding", "get_usb_check_info_url", codes_out(&M::get_usb_check_info_url), 0,
         "rest/2.0/kodrev/device?method=checkbind&Q&logid=L"},
        {"disk values", "upload_usb_info_url", codes_out(&M::upload_usb_info_url), 0,
         "rest/2.0/kodrev/device?method=setext&Q&logid=L"},
        {"browser register", "get_browser_register_url", out_codes(&M::get_browser_register_url), 0,
         "api/invoker/register?&Q"},
        {"browser ack", "get_browser_download_url", out_codes(&M::get_browser_download_url), 0, "api/invoker/ack?&Q"},
        {"quick login on the pass root", "get_browser_quick_login_url", out_codes(&M::get_browser_quick_login_url), 0,
         "https://127.0.0.1:9444/v3/login/webloginauthtoken?Q"},
        {"authorised address on the pass root", "get_browser_auth_url", out_codes(&M::get_browser_auth_url), 0,
         "https://127.0.0.1:9444/v3/login/webloginauthtokenv2?Q"},
        {"drev token", "get_browser_drev_token_url", out_codes(&M::get_browser_drev_token_url), 0, "api/drevtoken?Q"},
        {"file diff, personal carries the device id", "get_file_diff_url",
         [](M& t, std::string& o) { return t.get_file_diff_url("0", o, 0, 200, 0); }, 0,
         "api/filediff?block_list=0&deviceid=" + base::util::url_encode(device).substr(0, 0) + device + "&Q"},
        {"file diff, enterprise has no device values", "get_file_diff_url",
         [](M& t, std::string& o) { return t.get_file_diff_url("2", o, 0, 200, 0); }, 0,
         "mid_enterprise_v2/api/filediff?app_id=47120896&cid=2&block_list=1&Q"},
        {"count check ends with the device id", "get_persion_file_diff_count_check_url",
         out_codes(&M::get_persion_file_diff_count_check_url), 0,
         "api/filediffcheck?appid=318604&Q&deviceid=" + device},
        {"knowledge folders", "get_knowledge_checkdir_url", codes_out(&M::get_knowledge_checkdir_url), 0,
         "knowledge/checkdir?Q"},
        {"knowledge page with an empty cursor", "get_knowledge_sublist_url",
         [](M& t, std::string& o) { return t.get_knowledge_sublist_url(0, 200, 0, 20, "", o); }, 0,
         "knowledge/sublist?size=20&cursor=&Q"},
        {"membership", "get_membership_query_url", [](M& t, std::string& o) { return t.get_membership_query_url(o); },
         0, "rest/2.0/membership/user?method=query&Q"},
        {"quota, personal", "get_quota_query_url",
         [](M& t, std::string& o) { t.set_cid("0"); return t.get_quota_query_url(o); }, 0, "api/quota?Q"},
        {"quota, enterprise", "get_quota_query_url",
         [](M& t, std::string& o) { t.set_cid("4"); return t.get_quota_query_url(o); }, 0,
         "mid_enterprise_v2/api/quota?app_id=47120896&cid=4&Q"},
        {"membership change", "get_membership_change_query_url", codes_out(&M::get_membership_change_query_url), 0,
         "rest/2.0/membership/status?method=changequery&vip=0&Q"},
        {"enterprise type", "get_enterprise_type_url",
         [](M& t, std::string& o) { return t.get_enterprise_type_url("4", o, 0, 200, 0); }, 0,
         "mid_enterprise_v2/ticket/api/getcomboinfo?app_id=47120896&cid=4&tkappid=10000&Q"},
        {"enterprise type of the personal space", "get_enterprise_type_url",
         [](M& t, std::string& o) { return t.get_enterprise_type_url("0", o, 0, 200, 0); }, 7, ""},
        {"privileges in the personal space", "get_enterprise_privilege_list_url",
         [](M& t, std::string& o) { t.set_cid("0"); return t.get_enterprise_privilege_list_url(o, 0, 200, 0); }, 0,
         "mid_enterprise_v2/ticket/api/list?app_id=47120896&cid=0&Q"},
        {"third ticket", "get_third_ticket_create_url",
         [](M& t, std::string& o) { return t.get_third_ticket_create_url(o, "17", "ab", 0, 200, 0); }, 0,
         "rest/2.0/mirror/ticket/thirdcreate?scene=pcvideo&timestamp=17&sign=ab&Q"},
        {"legal account with a path", "get_check_legal_account_url",
         [](M& t, std::string& o) { return t.get_check_legal_account_url(0, 200, 0, "/", o); }, 0,
         "api/checkapl/download?Q&logid=L&path=%2f"},
        {"user report", "get_report_user_url", [](M& t, std::string& o) { t.set_cid("0"); return t.get_report_user_url(o); },
         0, "api/report/user?Q"},
        {"user report outside the personal space", "get_report_user_url",
         [](M& t, std::string& o) { t.set_cid("3"); return t.get_report_user_url(o); }, 8, ""},
        {"ocr status", "get_ocr_search_user_status",
         [](M& t, std::string& o) { t.set_cid("0"); return t.get_ocr_search_user_status(o); }, 0, "api/statusocr?Q"},
        {"ocr apply with no space", "get_ocr_search_apply",
         [](M& t, std::string& o) { t.set_cid(""); return t.get_ocr_search_apply(o); }, 5, ""},
        {"app configuration", "get_app_cfg_url", [](M& t, std::string& o) { return t.get_app_cfg_url(o); }, 0,
         "api/cfginvoke?Q"},
        {"set switch", "get_product_common_set_switch_url",
         [](M& t, std::string& o) { return t.get_product_common_set_switch_url(0, 200, 0, "seg=2&switch_on=32", o); },
         0, "api/account/setdeviceswitch?seg=2&switch_on=32&Q"},
        {"get switch", "get_product_common_get_switch_url",
         [](M& t, std::string& o) { return t.get_product_common_get_switch_url(0, 200, 0, 2, 192, o); }, 0,
         "api/account/getdeviceswitch?seg=2&switch=192&Q"},
        {"experiments of kind 4", "get_query_ab_config_url",
         [](M& t, std::string& o) { return t.get_query_ab_config_url(4, o, 0, 200, 0); }, 0,
         "rest/2.0/membership/product?method=abconfig&from=pc_experiments&Q"},
        {"experiments of an unknown kind", "get_query_ab_config_url",
         [](M& t, std::string& o) { return t.get_query_ab_config_url(6, o, 0, 200, 0); }, 0,
         "rest/2.0/membership/product?method=abconfig&Q"},
        {"experiment service", "get_query_plessan_config_url", codes_out(&M::get_query_plessan_config_url), 0,
         "plessan/getcfg?app=cumbrel&type=2&os=MacOS&Q"},
        {"game centre on the game root", "get_query_client_game_config_processor_url",
         out_codes(&M::get_query_client_game_config_processor_url), 0,
         "https://127.0.0.1:9446/gameapi?action=drev_micro_game_config&Q"},
        {"ad click report", "get_ocpc_report_url", out_codes(&M::get_ocpc_report_url), 0, "api/rudivu/clickreport?Q"},
        {"file search, personal", "get_file_search_url",
         [](M& t, std::string& o) { return t.get_file_search_url("0", "a b", 1, 100, o, 0, 200, 0); }, 0,
         "api/search?recursion=1&key=a%20b&page=1&num=100&Q"},
        {"file search, enterprise", "get_file_search_url",
         [](M& t, std::string& o) { return t.get_file_search_url("6", "a b", 1, 100, o, 0, 200, 0); }, 0,
         "mid_enterprise_v2/api/search?app_id=47120896&cid=6&key=a%20b&page=1&num=100&Q"},
        {"universal search takes any space id", "get_file_universal_search_url",
         [](M& t, std::string& o) { return t.get_file_universal_search_url("", "x y", true, o, 0, 200, 0); }, 0,
         "api/unisearch?query=x%20y&cid=&auto=1&app_id=318604&stream=0&scene=mainsearch_aisearch_comprehensive&Q"},
        {"full text, personal", "get_fulltext_search_url",
         [](M& t, std::string& o) { return t.get_fulltext_search_url("0", "q", o, 0, 200, 0); }, 0,
         "richsearch/fulltext/get?query=q&filetype=0&Q"},
        {"full text, enterprise not served", "get_fulltext_search_url",
         [](M& t, std::string& o) { return t.get_fulltext_search_url("1", "q", o, 0, 200, 0); }, 8, ""},
        {"chat search, enterprise not served", "get_imchat_search_url",
         [](M& t, std::string& o) { return t.get_imchat_search_url("1", "q", o, 0, 200, 0); }, 8, ""},
        {"search intent", "get_combind_search_key_url",
         [](M& t, std::string& o) { return t.get_combind_search_key_url("a%20b", o, 0, 200, 0); }, 0,
         "searchintent/aiqueryintent?query=a%20b&user_type=1&sug_type=1&intent_version=1&Q"},
        {"search understanding", "get_content_search_key_url",
         [](M& t, std::string& o) { return t.get_content_search_key_url("q", o, 0, 200, 0); }, 0,
         "queryintent/queryunderstand?query=q&Q"},
        {"related searches", "get_related_search_key_url",
         [](M& t, std::string& o) { return t.get_related_search_key_url("q", o, 0, 200, 0); }, 0,
         "richsearch/recquery/get?diffmeta=0&diffcontent=0&diffimage=0&from=search_res&query=q&Q"},
        {"popular searches", "get_search_hot_list_url", out_codes(&M::get_search_hot_list_url), 0, "feed/hotlist?num=5&Q"},
        {"recent list", "get_recent_url", [](M& t, std::string& o) { return t.get_recent_url(0, 200, 0, "list", o); }, 0,
         "recent/list?&Q"},
        {"share link info", "get_sharelink_query_info_url", out_codes(&M::get_sharelink_query_info_url), 0,
         "api/shorturlinfo?root=1&Q"},
        {"share link batch", "get_sharelink_batch_query_info_url", out_codes(&M::get_sharelink_batch_query_info_url), 0,
         "share/batchparse?&Q"},
        {"share link report", "get_sharelink_report_url", out_codes(&M::get_sharelink_report_url), 0,
         "api/report/bad?Q"},
        {"share link action", "get_sharelink_url",
         [](M& t, std::string& o) { return t.get_sharelink_url("verify", o, 0, 200, 0); }, 0, "share/verify?Q"},
        {"captcha has two ampersands", "get_fetch_captcha_url",
         [](M& t, std::string& o) { return t.get_fetch_captcha_url("shareverify", o, 0, 200, 0); }, 0,
         "api/getcaptcha?prod=shareverify&&Q"},
        {"follow the sharer", "get_sharelink_subscribe_url",
         [](M& t, std::string& o) { return t.get_sharelink_subscribe_url("add", o, 0, 200, 0); }, 0,
         "share/subscribe?method=add&Q"},
        {"affiliate user", "get_sharelink_check_user_url",
         [](M& t, std::string& o) { return t.get_sharelink_check_user_url("check", o, 0, 200, 0); }, 0,
         "rest/2.0/kodrev/fx/user?method=check&Q"},
        {"affiliate products", "get_sharelink_fenxiao_url",
         [](M& t, std::string& o) { return t.get_sharelink_fenxiao_url("list", o, 0, 200, 0); }, 0,
         "rest/2.0/kodrev/fx/product?method=list&Q"},
        {"knowledge follow state", "get_sharelink_query_subscribe_knowledge_url",
         out_codes(&M::get_sharelink_query_subscribe_knowledge_url), 0, "knowledge/sub/exist?Q"},
        {"knowledge follow", "get_sharelink_subscribe_knowledge_url",
         out_codes(&M::get_sharelink_subscribe_knowledge_url), 0, "knowledge/sub/act?Q"},
        {"knowledge notices", "get_knowledge_subnotice_url", out_codes(&M::get_knowledge_subnotice_url), 0,
         "knowledge/subnotice?Q"},
        {"shared spaces", "get_collaboration_info_url", out_codes(&M::get_collaboration_info_url), 0,
         "ostp/sharedspace/member/getallsharedspaceinfo?app_id=702913358&Q"},
        {"invitations", "get_cowork_invite_info_url", out_codes(&M::get_cowork_invite_info_url), 0,
         "ostp/sharedspace/member/queryInviteInfo?app_id=702913358&Q"},
        {"shared space folder", "get_cowork_file_list_url",
         [](M& t, std::string& o) { return t.get_cowork_file_list_url("88", "/a b", 1, 50, o, 0, 200, 0); }, 0,
         "api/ostp/file/list?app_id=702913358&sharedSpaceId=88&path=%2fa%20b&page_index=1&page_size=50&Q"},
        {"safe box set-up", "get_safebox_url",
         [](M& t, std::string& o) { return t.get_safebox_url("user/init", "", o, 0, 200, 0); }, 0, "sbox/user/init?&Q"},
        {"safe box unlock", "get_safebox_url",
         [](M& t, std::string& o) { return t.get_safebox_url("auth/unlockbox", "prod=sbox_new", o, 0, 200, 0); }, 0,
         "sbox/auth/unlockbox?prod=sbox_new&Q"},
        {"cleanup scan", "get_cumbrel_file_trash_url",
         [](M& t, std::string& o) { return t.get_cumbrel_file_trash_url("scan", o, 0, 200, 0); }, 0,
         "api/garbagescan?Q&logid=L"},
        {"cleanup appeal", "get_cumbrel_file_appeal_url",
         [](M& t, std::string& o) { return t.get_cumbrel_file_appeal_url("add", o, 0, 200, 0); }, 0,
         "api/fileappeal/add?&Q&logid=L"},
        {"screenshot scan", "get_cumbrel_screenshot_pic_trash_scan_url",
         out_codes(&M::get_cumbrel_screenshot_pic_trash_scan_url), 0, "aipic/online/screenclear/createtask?&Q"},
        {"screenshot task", "get_cumbrel_screenshot_pic_trash_query_url",
         out_codes(&M::get_cumbrel_screenshot_pic_trash_query_url), 0, "aipic/online/screenclear/gettask?&Q"},
        {"screenshot list", "get_cumbrel_screenshot_pic_trash_list_url",
         out_codes(&M::get_cumbrel_screenshot_pic_trash_list_url), 0, "aipic/online/screenclear/listfile?&Q"},
        {"screenshot delete", "get_cumbrel_screenshot_pic_trash_delete_url",
         out_codes(&M::get_cumbrel_screenshot_pic_trash_delete_url), 0, "aipic/online/screenclear/delete?&Q"},
        {"backup quota", "get_backup_flow_url", out_codes(&M::get_backup_flow_url), 0,
         "api/backupquota/check?Q&logid=L"},
        {"backup report", "get_backup_center_report_url", out_codes(&M::get_backup_center_report_url), 0,
         "api/backupcenter/report?app_id=318604&Q"},
        {"backup list", "get_backup_center_list_url", out_codes(&M::get_backup_center_list_url), 0,
         "api/backupcenter/list?app_id=318604&Q"},
        {"video wall scrape", "get_videowall_scrape_url",
         [](M& t, std::string& o) { return t.get_videowall_scrape_url(1, "17", "ab", o, 0, 200, 0); }, 0,
         "videowall/manage/start?type=2&source_type=1&timestamp=17&sign=ab&Q"},
        {"video wall add", "get_videowall_collect_add_url",
         [](M& t, std::string& o) { return t.get_videowall_collect_add_url(3, o, 0, 200, 0); }, 0,
         "videowall/manage/collectadd?type=2&source_type=3&Q"},
        {"video wall delete all", "get_videowall_collect_del_url",
         [](M& t, std::string& o) { return t.get_videowall_collect_del_url(3, true, o, 0, 200, 0); }, 0,
         "videowall/manage/collectdel?type=2&source_type=3&delall=1&Q"},
        {"video wall edit", "get_videowall_manage_edit_url", out_codes(&M::get_videowall_manage_edit_url), 0,
         "videowall/manage/edit?Q"},
        {"video wall favourites", "get_videowall_collection_url",
         [](M& t, std::string& o) { return t.get_videowall_collection_url("2", 30, o, 0, 200, 0); }, 0,
         "videowall/list/collection?page=2&limit=30&Q"},
        {"media info, own file with ad token", "get_media_info_path",
         [](M& t, std::string& o) { t.set_cid("0"); return t.get_media_info_path("/v 1", "M3U8", "a b", o, false, ""); },
         0, "api/mediainfo?app_id=318604&type=M3U8&path=%2fv%201&ehps=0&deviceid=" + device + "&adToken=a%20b&Q"},
        {"media info, message share without ad token", "get_media_info_path/message",
         [](M& t, std::string& o) { t.set_cid("0"); return t.get_media_info_path("/v", "M3U8", "tok", o, true, ""); },
         0, "mbox/msg/shareinfo?app_id=318604&logid=L&deviceid=" + device + "&Q"},
        {"media info, enterprise", "get_media_info_path",
         [](M& t, std::string& o) { t.set_cid(""); return t.get_media_info_path("v", "T", "", o, false, ""); }, 0,
         "mid_enterprise_v2/api/mediainfo?app_id=47120896&type=T&path=v&ehps=0&cid=&Q"},
        {"media info, enterprise message", "get_media_info_path/message",
         [](M& t, std::string& o) { t.set_cid("5"); return t.get_media_info_path("v", "T", "", o, true, ""); }, 0,
         "mid_enterprise_v2/mbox/msg/shareinfo?app_id=318604&logid=L&Q"},
        {"media info, shared space wins", "get_media_info_path/shared_space",
         [](M& t, std::string& o) { t.set_cid("5"); return t.get_media_info_path("v", "T", "", o, true, "S1"); }, 0,
         "api/ostp/file/mediainfo?app_id=702913358&type=T&path=v&ehps=0&sharedSpaceId=S1&Q"},
        {"media info, empty type", "get_media_info_path",
         [](M& t, std::string& o) { return t.get_media_info_path("v", "", "", o, false, ""); }, 7, ""},
        {"stream, own file", "get_video_play_path",
         [](M& t, std::string& o) { t.set_cid("0"); return t.get_video_play_path("/v", "T", "k", o, false, ""); }, 0,
         "api/streaming?app_id=318604&type=T&path=%2fv&ehps=0&deviceid=" + device + "&isplayer=1&check_blue=1&adToken=k&Q"},
        {"stream, message share keeps the ad token", "get_video_play_path/message",
         [](M& t, std::string& o) { t.set_cid("0"); return t.get_video_play_path("/v", "T", "k", o, true, ""); }, 0,
         "mbox/msg/streaming?app_id=318604&stream_type=T&ehps=0&esl=1&deviceid=" + device +
             "&isplayer=1&check_blue=1&adToken=k&Q"},
        {"stream, enterprise", "get_video_play_path",
         [](M& t, std::string& o) { t.set_cid("5"); return t.get_video_play_path("v", "T", "", o, false, ""); }, 0,
         "mid_enterprise_v2/api/streaming?app_id=47120896&type=T&path=v&ehps=0&cid=5&isplayer=1&check_blue=1&Q"},
        {"stream, enterprise message", "get_video_play_path/message",
         [](M& t, std::string& o) { t.set_cid("5"); return t.get_video_play_path("v", "T", "", o, true, ""); }, 0,
         "mid_enterprise_v2/mbox/msg/streaming?app_id=318604&stream_type=T&ehps=0&esl=1&isplayer=1&check_blue=1&Q"},
        {"stream, shared space", "get_video_play_path/shared_space",
         [](M& t, std::string& o) { return t.get_video_play_path("v", "T", "", o, false, "S2"); }, 0,
         "mid_mucw/api/ostp/file/streaming?app_id=702913358&type=T&path=v&ehps=0&sharedSpaceId=S2&isplayer=1"
         "&check_blue=1&Q"},
        {"video ad", "get_video_ad_url",
         [](M& t, std::string& o) { return t.get_video_ad_url("/v", "M3U8_MP4_265_480", "k", o, false); }, 0,
         "api/streaming?type=M3U8_MP4_265_480&path=%2fv&ehps=0&deviceid=" + device + "&isplayer=1&Q"},
        {"video ad, message share", "get_video_ad_url/message",
         [](M& t, std::string& o) { return t.get_video_ad_url("/v", "T", "k", o, true); }, 0,
         "mbox/msg/streaming?stream_type=T&ehps=0&esl=1&deviceid=" + device + "&isplayer=1&Q"},
        {"over-speed information", "get_speed_info_path",
         [](M& t, std::string& o) { return t.get_speed_info_path("abc", o); }, 0,
         "api/account/getvideooverspeed?app_id=318604&fmd5=abc&sourcetype=0&ehps=0&Q"},
        {"over-speed report", "get_report_speed_path",
         [](M& t, std::string& o) { return t.get_report_speed_path("abc", "9", "/p", o); }, 0,
         "api/account/reportvideooverspeed?app_id=318604&fmd5=abc&sourcetype=0&ehps=0&fsid=9&path=%2fp&Q"},
        {"over-speed report, bare", "get_report_speed_path",
         [](M& t, std::string& o) { return t.get_report_speed_path("abc", "", "", o); }, 0,
         "api/account/reportvideooverspeed?app_id=318604&fmd5=abc&sourcetype=0&ehps=0&Q"},
        {"preview thumbnails", "get_cumbrel_video_streaming_url",
         [](M& t, std::string& o) { return t.get_cumbrel_video_streaming_url(0, 200, 0, o, ""); }, 0,
         "api/streaming?app_id=318604&type=M3U8_THUMB_JPEG_160&ehps=0&isplayer=1&check_blue=1&Q&logid=L"},
        {"preview thumbnails, shared space", "get_cumbrel_video_streaming_url/shared_space",
         [](M& t, std::string& o) { return t.get_cumbrel_video_streaming_url(0, 200, 0, o, "S3"); }, 0,
         "mid_mucw/api/ostp/file/streaming?app_id=702913358&type=M3U8_THUMB_JPEG_160&ehps=0&isplayer=1&check_blue=1"
         "&sharedSpaceId=S3&Q&logid=L"},
        {"share link stream", "get_share_link_video_play_path",
         [](M& t, std::string& o) { return t.get_share_link_video_play_path("T", "k", o); }, 0,
         "share/streaming?app_id=318604&type=T&ehps=0&deviceid=" + device + "&isplayer=1&adToken=k&Q"},
        {"share link media info", "get_share_link_media_info_path",
         [](M& t, std::string& o) { return t.get_share_link_media_info_path("T", "", o); }, 0,
         "share/mediainfo?app_id=318604&logid=L&deviceid=" + device + "&Q"},
        {"ad configuration", "get_query_video_ad_info_url",
         [](M& t, std::string& o) { return t.get_query_video_ad_info_url(o, "/8001/videoPatchMac", 0, 200, 0); }, 0,
         "buy/ad/get?pathname=%2f8001%2fvideoPatchMac&Q"},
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
        std::string expected = row.expected.rfind("http", 0) == 0 ? row.expected : kWebHttps + row.expected;
        // "Q" standing alone as a parameter is the common query.
        for (std::size_t i = 1; i < expected.size(); ++i) {
            const bool alone = expected[i] == 'Q' && (expected[i - 1] == '&' || expected[i - 1] == '?') &&
                               (i + 1 == expected.size() || expected[i + 1] == '&');
            if (alone) {
                expected.replace(i, 1, q);
                break;
            }
        }
        EXPECT_EQ(without_logid(out), expected);
    }
    covered.insert({"get_imchat_search_url", "get_check_online_url"});  // checked in their own test
    for (const weburl::EndpointEntry& entry : weburl::kEndpointCatalogue) {
        EXPECT_TRUE(covered.count(entry.getter)) << "no golden row for " << entry.getter;
    }
}

// The chat search sign: MD5 hex of key "_" uk keyword, then base64; the key word itself encoded.
TEST_F(WebUrlFixture, ChatSearchSignAndReachabilityProbe) {
    store().put("application", "imchat_search_sign_key", "0123456789ABCDEF0123456789ABCDEF");
    make_table();
    ASSERT_EQ(table->init_internal_state(login_json("77", "k")), 0);
    std::string url;
    ASSERT_EQ(table->get_imchat_search_url("0", "a b", url, 0, 200, 0), 0);
    const std::string sign = base64(md5_hex("0123456789ABCDEF0123456789ABCDEF_77a b"));
    EXPECT_EQ(sign.size(), 44u);
    EXPECT_EQ(url.rfind(std::string(kWebHttps) + "basembox/group/multisearch?key_word=a%20b&type=2&sign=" + sign + "&",
                        0),
              0u)
        << url;
    std::string probe;
    ASSERT_EQ(table->get_check_online_url(probe), 0);
    EXPECT_EQ(probe.rfind(std::string(kWebHttp) + "res/static/thirdparty/connect.jpg?t=", 0), 0u) << probe;
    EXPECT_EQ(probe.find("clienttype="), std::string::npos);
}

// Getters that need the login token fail signed out; root-tested getters fail on an empty root.
TEST_F(WebUrlFixture, TokenAndRootChecksLeaveTheOutputAlone) {
    make_table();
    const std::pair<const char*, Getter> rows[] = {
        {"file record signed out", [](M& t, std::string& o) { return t.get_add_file_record_url(o, 0, 200, 0); }},
        {"workspace records signed out",
         [](M& t, std::string& o) { return t.get_work_space_operate_record_url(0, 200, 0, o); }},
        {"device service signed out", out_codes(&M::get_device_cmd_fetch_url)},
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
