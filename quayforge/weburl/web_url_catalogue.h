#pragma once

// The service's endpoints as data: one row per URL getter. The URL table builds its URLs
// from these rows and the service emulator routes by them, so both read one source.
// Plain C++17, no dependencies: include it anywhere.

#include <cstddef>
#include <cstring>

namespace weburl {

enum class RootKind { web, pass, zdx, game, upload_server };

// Which form of the path a space id selects.
enum class SpaceRule {
    personal_only,              // one form for every space
    enterprise_when_not_zero,   // "0" personal, anything else the enterprise form
    unsupported_when_not_zero,  // "0" personal, anything else answers 8
    enterprise_always,          // the enterprise form for every space id, "0" included
};

// How the common query joins the formatted path.
enum class SuffixRule {
    amp_query,     // "&" and the common query, when that is not empty
    direct_query,  // the common query right after the format's last character
    question_query,  // "?" and the common query, when that is not empty
    no_query,      // the URL carries no common query
};

// What a getter checks or takes beyond the standard frame.
enum EndpointFlag : unsigned {
    kNone = 0,
    kNeedsToken = 1,    // fails with 5 while no login token is held
    kRootTested = 2,    // fails with 5 when the chosen root is empty
    kSettingRoot = 4,   // root from the https switch alone, never the fallback
    kHttpsRoot = 8,     // always the https form of the root
    kTrailingLogid = 16,  // "&logid=" and a fresh log id after the common query, even an empty one
    kTrailingLogidIfAny = 32,  // the same, left out when the log id comes out empty
    kTrailingDeviceId = 64,    // the device id after the common query
    kRootFirst = 128,   // root taken and tested first; the path is written before the common query
    kQueryIgnored = 256,  // a common query that cannot be formed is appended as far as it got
    kHttpRoot = 512,    // always the http form of the root
};

struct EndpointEntry {
    const char* getter;           // the URL table's method; "/form" names a further form of it
    const char* method;           // HTTP method the callers use; "*" when any
    RootKind root;
    const char* personal_format;  // "%s" root first; null when there is no personal form
    const char* enterprise_format;  // root, enterprise app id, space id first; null when none
    SpaceRule space;
    SuffixRule suffix;
    unsigned flags = kNone;
    SuffixRule enterprise_suffix = SuffixRule::amp_query;  // the suffix of the enterprise form
};

inline constexpr EndpointEntry kEndpointCatalogue[] = {
    {"get_file_list_url", "*", RootKind::web, "%sapi/list?dir=%s&page=%d&num=%d",
     "%smid_enterprise_v2/api/list?app_id=%s&cid=%s&dir=%s&page=%d&num=%d", SpaceRule::enterprise_when_not_zero,
     SuffixRule::amp_query},
    {"get_folder_list_url", "*", RootKind::web, "%sapi/list?dir=%s&folder=1&web=1&page=%d&num=%d", nullptr,
     SpaceRule::unsupported_when_not_zero, SuffixRule::amp_query},
    {"get_category_list_url", "*", RootKind::web, nullptr,
     "%smid_enterprise_v2/api/categorylist?app_id=%s&cid=%s&page=%d&num=%d", SpaceRule::enterprise_always,
     SuffixRule::amp_query},
    {"get_tag_list_url", "*", RootKind::web, nullptr,
     "%smid_enterprise_v2/api/filesgetbytag?app_id=%s&cid=%s&page=%d&num=%d&tag_id=%d",
     SpaceRule::enterprise_always, SuffixRule::amp_query},
    {"get_file_list_by_category_url", "*", RootKind::web, "%sapi/categorylist?category=%s&page=%u&num=%u", nullptr,
     SpaceRule::unsupported_when_not_zero, SuffixRule::amp_query},
    {"get_file_list_by_category_v2_url", "*", RootKind::web, "%sapi/v2/categorylist?category=1&page=%u&num=%u",
     nullptr, SpaceRule::unsupported_when_not_zero, SuffixRule::amp_query},
    {"get_file_list_group_url", "*", RootKind::web, nullptr,
     "%smid_enterprise_v2/api/enterprise/sharedir/getlist?app_id=%s&cid=%s&start=%d&limit=%d",
     SpaceRule::enterprise_always, SuffixRule::amp_query},
    {"get_file_metas_url", "*", RootKind::web, "%sapi/filemetas?", nullptr, SpaceRule::personal_only,
     SuffixRule::direct_query},
    {"get_enterprise_batch_file_metas_url", "*", RootKind::web, nullptr,
     "%smid_enterprise_v2/api/basicfilemetas?app_id=%s&cid=%s&", SpaceRule::enterprise_always,
     SuffixRule::direct_query, kNone, SuffixRule::direct_query},
    {"get_persion_file_diff_full_data_key_url", "*", RootKind::web, "%sapi/filefullcheck?appid=%s", nullptr,
     SpaceRule::personal_only, SuffixRule::amp_query},
    {"get_file_diff_url", "*", RootKind::web, "%sapi/filediff?block_list=0",
     "%smid_enterprise_v2/api/filediff?app_id=%s&cid=%s&block_list=1", SpaceRule::enterprise_when_not_zero,
     SuffixRule::amp_query},
    {"get_persion_file_diff_count_check_url", "*", RootKind::web, "%sapi/filediffcheck?appid=%s", nullptr,
     SpaceRule::personal_only, SuffixRule::amp_query, kTrailingDeviceId},
    {"get_knowledge_checkdir_url", "*", RootKind::web, "%sknowledge/checkdir?", nullptr, SpaceRule::personal_only,
     SuffixRule::direct_query, kRootTested | kRootFirst | kQueryIgnored},
    {"get_knowledge_sublist_url", "*", RootKind::web, "%sknowledge/sublist?size=%d&cursor=%s", nullptr,
     SpaceRule::personal_only, SuffixRule::amp_query, kRootTested | kRootFirst | kQueryIgnored},
    {"get_file_create_url", "*", RootKind::web, "%sapi/create?a=commit",
     "%smid_enterprise_v2/api/create?a=commit&app_id=%s&cid=%s", SpaceRule::enterprise_when_not_zero,
     SuffixRule::amp_query},
    {"get_file_delete_url", "*", RootKind::web, "%sapi/filemanager?opera=delete",
     "%smid_enterprise_v2/api/filemanager?opera=delete&app_id=%s&cid=%s", SpaceRule::enterprise_when_not_zero,
     SuffixRule::amp_query},
    {"get_file_rename_url", "*", RootKind::web, "%sapi/filemanager?opera=rename",
     "%smid_enterprise_v2/api/filemanager?opera=rename&app_id=%s&cid=%s", SpaceRule::enterprise_when_not_zero,
     SuffixRule::amp_query},
    {"get_file_move_url", "*", RootKind::web, "%sapi/filemanager?opera=move",
     "%smid_enterprise_v2/api/filemanager?opera=move&app_id=%s&cid=%s", SpaceRule::enterprise_when_not_zero,
     SuffixRule::amp_query},
    {"get_file_copy_url", "*", RootKind::web, "%sapi/filemanager?opera=copy", nullptr, SpaceRule::personal_only,
     SuffixRule::amp_query},
    {"get_task_query_url", "*", RootKind::web, "%sapi/taskquery?taskid=%s&app_id=%s",
     "%smid_enterprise_v2/api/taskquery?taskid=%s&app_id=%s&cid=%s", SpaceRule::enterprise_when_not_zero,
     SuffixRule::amp_query, kRootTested},
    {"get_add_file_record_url", "*", RootKind::web, nullptr,
     "%smid_enterprise_v2/api/enterprise/log/file/addrecord?app_id=%s&cid=%s", SpaceRule::enterprise_always,
     SuffixRule::amp_query, kNeedsToken},
    {"get_permit_list", "*", RootKind::web, "%senterprise/acp/entfilepermit/queryCustomizedPermit?cid=%s&product_id=10000",
     nullptr, SpaceRule::personal_only, SuffixRule::amp_query},
    {"get_system_dir_permit_list", "*", RootKind::web, nullptr,
     "%smid_enterprise_v2/api/enterprise/permit/systemdirlist?app_id=%s&cid=%s", SpaceRule::enterprise_always,
     SuffixRule::amp_query},
    {"get_enterprise_file_permit_conflict_info_url", "*", RootKind::web, "%senterprise/acp/filepermit/conflictinfo?cid=%s",
     nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kSettingRoot},
    {"get_work_space_head_revision_url", "*", RootKind::web, "%sworkspace/headrevision?product_type=workspace", nullptr, SpaceRule::personal_only,
     SuffixRule::amp_query},
    {"get_work_space_fingerprint_check_url", "*", RootKind::web, "%sworkspace/fingerprintcheck?product_type=workspace", nullptr, SpaceRule::personal_only,
     SuffixRule::amp_query},
    {"get_work_space_batch_download_url", "*", RootKind::web, "%sapi/download?product_type=workspace", nullptr, SpaceRule::personal_only,
     SuffixRule::amp_query},
    {"get_work_space_full_check_url", "*", RootKind::web, "%sworkspace/fullcheck?product_type=workspace", nullptr, SpaceRule::personal_only,
     SuffixRule::amp_query},
    {"get_work_space_diff_revision_url", "*", RootKind::web, "%sworkspace/diffrevision?product_type=workspace", nullptr, SpaceRule::personal_only,
     SuffixRule::amp_query},
    {"get_work_space_operate_record_url", "*", RootKind::web, "%sworkspace/behaviorlist?product=workspace&tmstoken=%s", nullptr, SpaceRule::personal_only,
     SuffixRule::amp_query, kNeedsToken},
    {"get_work_space_query_flow_url", "*", RootKind::web, "%sworkspace/flowinfoquery?product_type=workspace", nullptr, SpaceRule::personal_only,
     SuffixRule::amp_query},
    {"get_work_space_query_use_url", "*", RootKind::web, "%sworkspace/userquery?product_type=workspace", nullptr, SpaceRule::personal_only,
     SuffixRule::amp_query},
    {"get_work_space_file_version_url", "*", RootKind::web, "%sworkspace/fileversion?product_type=workspace", nullptr, SpaceRule::personal_only,
     SuffixRule::amp_query},
    {"get_work_space_file_diff_url", "*", RootKind::web, "%sworkspace/filediff?block_list=1&product_type=workspace", nullptr, SpaceRule::personal_only,
     SuffixRule::amp_query},
    {"get_locate_upload_url", "*", RootKind::zdx,
     "%srest/2.0/zdx/file?app_id=%s&method=locateupload&esl=1&ehps=%s&upload_version=2.0",
     "%srest/2.0/zdx/file?app_id=%s&method=locateupload&esl=1&ehps=%s&upload_version=2.0&cid=%s",
     SpaceRule::enterprise_when_not_zero, SuffixRule::amp_query},
    {"get_zdx_upload_server", "*", RootKind::upload_server, "%s", nullptr, SpaceRule::personal_only,
     SuffixRule::no_query},
    {"get_precreate_url", "POST", RootKind::web, "%sapi/precreate?", "%smid_enterprise_v2/api/precreate?app_id=%s&cid=%s",
     SpaceRule::enterprise_when_not_zero, SuffixRule::direct_query},
    {"get_partlist_url", "*", RootKind::web, "%sapi/batch/getpartlist",
     "%smid_enterprise_v2/api/getpartlist?app_id=%s&cid=%s", SpaceRule::enterprise_when_not_zero,
     SuffixRule::question_query},
    {"get_commit_url", "POST", RootKind::web, "%sapi/create?a=commit",
     "%smid_enterprise_v2/api/create?a=commit&app_id=%s&cid=%s", SpaceRule::enterprise_when_not_zero,
     SuffixRule::amp_query},
    {"get_commit_inc_url", "POST", RootKind::web, "%sworkspace/increasecommit", nullptr, SpaceRule::personal_only,
     SuffixRule::question_query},
    {"get_superfile2_upload_address_url", "POST", RootKind::upload_server,
     "%srest/2.0/zdx/superfile2?app_id=%s&method=upload&path=%s&uploadid=%s&partseq=%d&partoffset=%I64d",
     "%srest/2.0/zdx/superfile2?app_id=%s&method=upload&path=%s&uploadid=%s&partseq=%d&partoffset=%I64d&cid=%s",
     SpaceRule::enterprise_when_not_zero, SuffixRule::amp_query},
    {"get_file_download_address_url", "*", RootKind::zdx,
     "%srest/2.0/zdx/file?app_id=%s&method=download&check_blue=1&ec=1&path=%s&open_pflag=%d",
     "%smid_enterprise_v2/rest/2.0/zdx/file?app_id=%s&method=download&check_blue=1&ec=1&path=%s&cid=%s&open_pflag=%d",
     SpaceRule::enterprise_when_not_zero, SuffixRule::no_query, kNone, SuffixRule::no_query},
    {"get_share_download_url", "*", RootKind::web, "%sapi/sharedownload?start=%u&limit=%u", nullptr,
     SpaceRule::personal_only, SuffixRule::amp_query},
    {"get_share_download_unpaged_url", "*", RootKind::web, "%sapi/sharedownload?", nullptr, SpaceRule::personal_only,
     SuffixRule::direct_query},
    {"get_torrent_detect_url", "*", RootKind::web, "%srest/2.0/services/cloud_dl?method=gprogress&app_id=%s", nullptr,
     SpaceRule::personal_only, SuffixRule::amp_query, kRootTested},
    {"get_p2p_cms_check_url", "*", RootKind::web, "%scms/fgid?method=query&path=%s&version=%s&cr_cnt=%d", nullptr,
     SpaceRule::personal_only, SuffixRule::no_query, kRootTested},
    {"get_thumbnail_url", "*", RootKind::web,
     "%srest/2.0/zdx/thumbnail?app_id=%s&method=generate&ec=1&path=%s&quality=%u&height=%u&width=%u", nullptr,
     SpaceRule::personal_only, SuffixRule::amp_query},
    {"get_device_register_url", "*", RootKind::web, "%srest/2.0/dss/device?method=register&type=%d", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_device_bind_url", "*", RootKind::web, "%srest/2.0/dss/device?method=%s&appid=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_device_version_url", "*", RootKind::web, "%srest/2.0/dss/device?method=version&appid=%s&tmstoken=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNeedsToken},
    {"get_device_list_url", "*", RootKind::web, "%srest/2.0/dss/device?method=list&appid=%s&tmstoken=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNeedsToken},
    {"get_device_modify_url", "*", RootKind::web, "%srest/2.0/dss/device?method=modify&appid=%s&tmstoken=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNeedsToken},
    {"get_device_message_push_url", "*", RootKind::web, "%srest/2.0/dss/channel?method=pushpublic&appid=%s&tmstoken=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNeedsToken},
    {"get_device_online_report_url", "*", RootKind::web, "%srest/2.0/dss/online?method=report&appid=%s&tmstoken=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNeedsToken},
    {"get_device_channel_report_url", "*", RootKind::web, "%srest/2.0/dss/channel?method=report&appid=%s&tmstoken=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNeedsToken},
    {"get_device_channel_set_switch_url", "*", RootKind::web, "%srest/2.0/dss/channel?method=setswitch&appid=%s&tmstoken=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNeedsToken},
    {"get_device_cmd_delete_url", "*", RootKind::web, "%srest/2.0/dss/command?method=delete&appid=%s&tmstoken=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNeedsToken},
    {"get_device_cmd_fetch_url", "*", RootKind::web, "%srest/2.0/dss/command?method=fetch&appid=%s&tmstoken=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNeedsToken},
    {"get_device_cmd_pause_url", "*", RootKind::web, "%srest/2.0/dss/command?method=suspend&appid=%s&tmstoken=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNeedsToken},
    {"get_device_cmd_publish_url", "*", RootKind::web, "%srest/2.0/dss/command?method=publish&appid=%s&tmstoken=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNeedsToken},
    {"get_device_cmd_resume_url", "*", RootKind::web, "%srest/2.0/dss/command?method=resume&appid=%s&tmstoken=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNeedsToken},
    {"get_device_task_report_url", "*", RootKind::web, "%srest/2.0/dss/task?method=report&appid=%s&tmstoken=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNeedsToken},
    {"get_device_task_list_url", "*", RootKind::web, "%srest/2.0/dss/task?method=listbyuser&appid=%s&tmstoken=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNeedsToken},
    {"get_device_task_list_by_time_url", "*", RootKind::web, "%srest/2.0/dss/task?method=listbytime&appid=%s&tmstoken=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNeedsToken},
    {"get_cumbrel_dcs_url", "*", RootKind::web, "%srest/2.0/dcs/%s?method=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kHttpsRoot},
    {"get_device_collaborativepush_url", "*", RootKind::web, "%srest/2.0/dss/collaborativepush?method=report&appid=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_check_device_status_url", "*", RootKind::web, "%sapi/device/anticheck?", nullptr, SpaceRule::personal_only, SuffixRule::direct_query, kTrailingLogid},
    {"get_check_device_scene_status_url", "*", RootKind::web, "%sapi/multidevice/check?", nullptr, SpaceRule::personal_only, SuffixRule::direct_query, kTrailingDeviceId},
    {"get_verify_usb_info_url", "*", RootKind::web, "%srest/2.0/kodrev/device?method=iotconfigquery&config_channel=iot_upan", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested | kTrailingLogidIfAny},
    {"get_usb_check_info_url", "*", RootKind::web, "%srest/2.0/kodrev/device?method=checkbind", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested | kTrailingLogidIfAny},
    {"upload_usb_info_url", "*", RootKind::web, "%srest/2.0/kodrev/device?method=setext", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested | kTrailingLogidIfAny},
    {"get_browser_register_url", "*", RootKind::web, "%sapi/invoker/register?", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_browser_download_url", "*", RootKind::web, "%sapi/invoker/ack?", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_browser_quick_login_url", "*", RootKind::pass, "%sv3/login/webloginauthtoken?", nullptr, SpaceRule::personal_only, SuffixRule::direct_query, kSettingRoot},
    {"get_browser_auth_url", "*", RootKind::pass, "%sv3/login/webloginauthtokenv2?", nullptr, SpaceRule::personal_only, SuffixRule::direct_query, kSettingRoot},
    {"get_browser_drev_token_url", "*", RootKind::web, "%sapi/drevtoken?", nullptr, SpaceRule::personal_only, SuffixRule::direct_query, kNone},
    {"get_membership_query_url", "*", RootKind::web, "%srest/2.0/membership/user?method=query", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kHttpsRoot | kRootTested | kRootFirst},
    {"get_quota_query_url", "*", RootKind::web, "%sapi/quota", "%smid_enterprise_v2/api/quota?app_id=%s&cid=%s", SpaceRule::enterprise_when_not_zero, SuffixRule::question_query, kSettingRoot, SuffixRule::amp_query},
    {"get_membership_change_query_url", "*", RootKind::web, "%srest/2.0/membership/status?method=changequery&vip=%d", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested | kRootFirst | kQueryIgnored},
    {"get_enterprise_type_url", "*", RootKind::web, nullptr, "%smid_enterprise_v2/ticket/api/getcomboinfo?app_id=%s&cid=%s&tkappid=10000", SpaceRule::enterprise_always, SuffixRule::amp_query, kNone},
    {"get_enterprise_privilege_list_url", "*", RootKind::web, nullptr, "%smid_enterprise_v2/ticket/api/list?app_id=%s&cid=%s", SpaceRule::enterprise_always, SuffixRule::amp_query, kNone},
    {"get_third_ticket_create_url", "*", RootKind::web, "%srest/2.0/mirror/ticket/thirdcreate?scene=pcvideo&timestamp=%s&sign=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_check_legal_account_url", "*", RootKind::web, "%sapi/checkapl/download?", nullptr, SpaceRule::personal_only, SuffixRule::direct_query, kTrailingLogid},
    {"get_report_user_url", "*", RootKind::web, "%sapi/report/user", nullptr, SpaceRule::unsupported_when_not_zero, SuffixRule::question_query, kSettingRoot},
    {"get_ocr_search_user_status", "*", RootKind::web, "%sapi/statusocr", nullptr, SpaceRule::unsupported_when_not_zero, SuffixRule::question_query, kSettingRoot},
    {"get_ocr_search_apply", "*", RootKind::web, "%sapi/addocr", nullptr, SpaceRule::unsupported_when_not_zero, SuffixRule::question_query, kSettingRoot},
    {"get_app_cfg_url", "*", RootKind::web, "%sapi/cfginvoke?", nullptr, SpaceRule::personal_only, SuffixRule::direct_query, kHttpsRoot | kRootTested | kRootFirst},
    {"get_product_common_set_switch_url", "*", RootKind::web, "%sapi/account/setdeviceswitch?%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested},
    {"get_product_common_get_switch_url", "*", RootKind::web, "%sapi/account/getdeviceswitch?seg=%d&switch=%d", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested},
    {"get_query_ab_config_url", "*", RootKind::web, "%srest/2.0/membership/product?method=abconfig", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested},
    {"get_query_plessan_config_url", "*", RootKind::web, "%splessan/getcfg?app=cumbrel&type=2&os=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested | kRootFirst | kQueryIgnored},
    {"get_query_client_game_config_processor_url", "*", RootKind::game, "%sgameapi?action=drev_micro_game_config", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested | kRootFirst},
    {"get_ocpc_report_url", "*", RootKind::web, "%sapi/rudivu/clickreport?", nullptr, SpaceRule::personal_only, SuffixRule::direct_query, kNone},
    {"get_check_online_url", "*", RootKind::web, "%sres/static/thirdparty/connect.jpg?t=%lld", nullptr, SpaceRule::personal_only, SuffixRule::no_query, kHttpRoot | kRootTested | kRootFirst},
    {"get_file_search_url", "*", RootKind::web, "%sapi/search?recursion=1&key=%s&page=%u&num=%u", "%smid_enterprise_v2/api/search?app_id=%s&cid=%s&key=%s&page=%d&num=%d", SpaceRule::enterprise_when_not_zero, SuffixRule::amp_query, kNone},
    {"get_file_universal_search_url", "*", RootKind::web, "%sapi/unisearch?query=%s&cid=%s&auto=%d&app_id=%s&stream=0&scene=mainsearch_aisearch_comprehensive", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_fulltext_search_url", "*", RootKind::web, "%srichsearch/fulltext/get?query=%s&filetype=0", nullptr, SpaceRule::unsupported_when_not_zero, SuffixRule::amp_query, kNone},
    {"get_imchat_search_url", "*", RootKind::web, "%sbasembox/group/multisearch?key_word=%s&type=2&sign=%s", nullptr, SpaceRule::unsupported_when_not_zero, SuffixRule::amp_query, kNone},
    {"get_combind_search_key_url", "*", RootKind::web, "%ssearchintent/aiqueryintent?query=%s&user_type=1&sug_type=1&intent_version=1", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_content_search_key_url", "*", RootKind::web, "%squeryintent/queryunderstand?query=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_related_search_key_url", "*", RootKind::web, "%srichsearch/recquery/get?diffmeta=0&diffcontent=0&diffimage=0&from=search_res&query=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_search_hot_list_url", "*", RootKind::web, "%sfeed/hotlist?num=5", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_recent_url", "*", RootKind::web, "%srecent/%s?", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested},
    {"get_sharelink_query_info_url", "*", RootKind::web, "%sapi/shorturlinfo?root=1", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested},
    {"get_sharelink_batch_query_info_url", "*", RootKind::web, "%sshare/batchparse?", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested},
    {"get_sharelink_report_url", "*", RootKind::web, "%sapi/report/bad", nullptr, SpaceRule::personal_only, SuffixRule::question_query, kRootTested},
    {"get_sharelink_url", "*", RootKind::web, "%sshare/%s", nullptr, SpaceRule::personal_only, SuffixRule::question_query, kRootTested},
    {"get_fetch_captcha_url", "*", RootKind::web, "%sapi/getcaptcha?prod=%s&", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested},
    {"get_sharelink_subscribe_url", "*", RootKind::web, "%sshare/subscribe?method=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested},
    {"get_sharelink_check_user_url", "*", RootKind::web, "%srest/2.0/kodrev/fx/user?method=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested},
    {"get_sharelink_fenxiao_url", "*", RootKind::web, "%srest/2.0/kodrev/fx/product?method=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested},
    {"get_sharelink_query_subscribe_knowledge_url", "*", RootKind::web, "%sknowledge/sub/exist", nullptr, SpaceRule::personal_only, SuffixRule::question_query, kRootTested},
    {"get_sharelink_subscribe_knowledge_url", "*", RootKind::web, "%sknowledge/sub/act", nullptr, SpaceRule::personal_only, SuffixRule::question_query, kRootTested},
    {"get_knowledge_subnotice_url", "*", RootKind::web, "%sknowledge/subnotice?", nullptr, SpaceRule::personal_only, SuffixRule::direct_query, kRootTested | kRootFirst | kQueryIgnored},
    {"get_collaboration_info_url", "*", RootKind::web, "%sostp/sharedspace/member/getallsharedspaceinfo?app_id=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_cowork_invite_info_url", "*", RootKind::web, "%sostp/sharedspace/member/queryInviteInfo?app_id=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_cowork_file_list_url", "*", RootKind::web, "%sapi/ostp/file/list?app_id=%s&sharedSpaceId=%s&path=%s&page_index=%d&page_size=%d", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_safebox_url", "*", RootKind::web, "%ssbox/%s?", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested},
    {"get_cumbrel_file_trash_url", "*", RootKind::web, "%sapi/garbage%s?", nullptr, SpaceRule::personal_only, SuffixRule::direct_query, kRootTested | kTrailingLogidIfAny},
    {"get_cumbrel_file_appeal_url", "*", RootKind::web, "%sapi/fileappeal/%s?", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested | kTrailingLogidIfAny},
    {"get_cumbrel_screenshot_pic_trash_scan_url", "*", RootKind::web, "%saipic/online/screenclear/createtask?", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested},
    {"get_cumbrel_screenshot_pic_trash_query_url", "*", RootKind::web, "%saipic/online/screenclear/gettask?", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested},
    {"get_cumbrel_screenshot_pic_trash_list_url", "*", RootKind::web, "%saipic/online/screenclear/listfile?", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested},
    {"get_cumbrel_screenshot_pic_trash_delete_url", "*", RootKind::web, "%saipic/online/screenclear/delete?", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested},
    {"get_backup_flow_url", "*", RootKind::web, "%sapi/backupquota/check?", nullptr, SpaceRule::personal_only, SuffixRule::direct_query, kTrailingLogid},
    {"get_backup_center_report_url", "*", RootKind::web, "%sapi/backupcenter/report?app_id=%s&", nullptr, SpaceRule::personal_only, SuffixRule::direct_query, kRootFirst},
    {"get_backup_center_list_url", "*", RootKind::web, "%sapi/backupcenter/list?app_id=%s&", nullptr, SpaceRule::personal_only, SuffixRule::direct_query, kRootFirst},
    {"get_videowall_scrape_url", "*", RootKind::web, "%svideowall/manage/start?type=2&source_type=%d&timestamp=%s&sign=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_videowall_collect_add_url", "*", RootKind::web, "%svideowall/manage/collectadd?type=2&source_type=%d", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_videowall_collect_del_url", "*", RootKind::web, "%svideowall/manage/collectdel?type=2&source_type=%d&delall=%d", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_videowall_manage_edit_url", "*", RootKind::web, "%svideowall/manage/edit", nullptr, SpaceRule::personal_only, SuffixRule::question_query, kNone},
    {"get_videowall_collection_url", "*", RootKind::web, "%svideowall/list/collection?page=%s&limit=%d", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_media_info_path", "*", RootKind::web, "%sapi/mediainfo?app_id=%s&type=%s&path=%s&ehps=0", "%smid_enterprise_v2/api/mediainfo?app_id=%s&type=%s&path=%s&ehps=0&cid=%s", SpaceRule::enterprise_when_not_zero, SuffixRule::amp_query, kNone},
    {"get_media_info_path/message", "*", RootKind::web, "%smbox/msg/shareinfo?app_id=%s", "%smid_enterprise_v2/mbox/msg/shareinfo?app_id=%s", SpaceRule::enterprise_when_not_zero, SuffixRule::amp_query, kNone},
    {"get_media_info_path/shared_space", "*", RootKind::web, "%sapi/ostp/file/mediainfo?app_id=%s&type=%s&path=%s&ehps=0&sharedSpaceId=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_video_play_path", "*", RootKind::web, "%sapi/streaming?app_id=%s&type=%s&path=%s&ehps=0", "%smid_enterprise_v2/api/streaming?app_id=%s&type=%s&path=%s&ehps=0&cid=%s", SpaceRule::enterprise_when_not_zero, SuffixRule::amp_query, kNone},
    {"get_video_play_path/message", "*", RootKind::web, "%smbox/msg/streaming?app_id=%s&stream_type=%s&ehps=0&esl=1", "%smid_enterprise_v2/mbox/msg/streaming?app_id=%s&stream_type=%s&ehps=0&esl=1", SpaceRule::enterprise_when_not_zero, SuffixRule::amp_query, kNone},
    {"get_video_play_path/shared_space", "*", RootKind::web, "%smid_mucw/api/ostp/file/streaming?app_id=%s&type=%s&path=%s&ehps=0&sharedSpaceId=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_video_ad_url", "*", RootKind::web, "%sapi/streaming?type=%s&path=%s&ehps=0", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_video_ad_url/message", "*", RootKind::web, "%smbox/msg/streaming?stream_type=%s&ehps=0&esl=1", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_speed_info_path", "*", RootKind::web, "%sapi/account/getvideooverspeed?app_id=%s&fmd5=%s&sourcetype=0&ehps=0", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kSettingRoot},
    {"get_report_speed_path", "*", RootKind::web, "%sapi/account/reportvideooverspeed?app_id=%s&fmd5=%s&sourcetype=0&ehps=0", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kSettingRoot},
    {"get_cumbrel_video_streaming_url", "*", RootKind::web, "%sapi/streaming?app_id=%s&type=M3U8_THUMB_JPEG_160&ehps=0&isplayer=1&check_blue=1&", nullptr, SpaceRule::personal_only, SuffixRule::direct_query, kTrailingLogid},
    {"get_cumbrel_video_streaming_url/shared_space", "*", RootKind::web, "%smid_mucw/api/ostp/file/streaming?app_id=%s&type=M3U8_THUMB_JPEG_160&ehps=0&isplayer=1&check_blue=1&sharedSpaceId=%s&", nullptr, SpaceRule::personal_only, SuffixRule::direct_query, kTrailingLogid},
    {"get_share_link_video_play_path", "*", RootKind::web, "%sshare/streaming?app_id=%s&type=%s&ehps=0", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_share_link_media_info_path", "*", RootKind::web, "%sshare/mediainfo?app_id=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kNone},
    {"get_query_video_ad_info_url", "*", RootKind::web, "%sbuy/ad/get?pathname=%s", nullptr, SpaceRule::personal_only, SuffixRule::amp_query, kRootTested},
};

inline constexpr std::size_t kEndpointCount = sizeof(kEndpointCatalogue) / sizeof(kEndpointCatalogue[0]);

// The row of a getter; null when it is not catalogued.
inline const EndpointEntry* find_endpoint(const char* getter) {
    for (const EndpointEntry& entry : kEndpointCatalogue) {
        if (std::strcmp(entry.getter, getter) == 0) return &entry;
    }
    return nullptr;
}

}  // namespace weburl
