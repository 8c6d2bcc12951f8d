// Every URL the kernel's table builds for the file, transfer, media, account and
// configuration families reaches an endpoint of the emulator (not the server's fallback).
#include <regex>
#include <set>

#include "quayforge/weburl/web_url_catalogue.h"
#include "tests/emulator/emulator_fixture.h"

namespace {

// The getters of those families, by name; a row without a route fails, and so does a name
// that left the catalogue.
const char* const kGetters[] = {
    "get_file_list_url", "get_folder_list_url", "get_category_list_url", "get_tag_list_url",
    "get_file_list_by_category_url", "get_file_list_by_category_v2_url", "get_file_list_group_url",
    "get_file_metas_url", "get_enterprise_batch_file_metas_url", "get_persion_file_diff_full_data_key_url",
    "get_file_diff_url", "get_persion_file_diff_count_check_url", "get_knowledge_checkdir_url",
    "get_knowledge_sublist_url", "get_file_create_url", "get_file_delete_url", "get_file_rename_url",
    "get_file_move_url", "get_file_copy_url", "get_task_query_url", "get_add_file_record_url", "get_permit_list",
    "get_system_dir_permit_list", "get_enterprise_file_permit_conflict_info_url", "get_work_space_head_revision_url",
    "get_work_space_fingerprint_check_url", "get_work_space_batch_download_url", "get_work_space_full_check_url",
    "get_work_space_diff_revision_url", "get_work_space_operate_record_url", "get_work_space_query_flow_url",
    "get_work_space_query_use_url", "get_work_space_file_version_url", "get_work_space_file_diff_url",
    "get_locate_upload_url", "get_precreate_url", "get_partlist_url", "get_commit_url", "get_commit_inc_url",
    "get_superfile2_upload_address_url", "get_file_download_address_url", "get_share_download_url",
    "get_share_download_unpaged_url", "get_torrent_detect_url", "get_p2p_cms_check_url", "get_thumbnail_url",
    "get_media_info_path", "get_media_info_path/message", "get_media_info_path/shared_space", "get_video_play_path",
    "get_video_play_path/message", "get_video_play_path/shared_space", "get_video_ad_url", "get_video_ad_url/message",
    "get_speed_info_path", "get_report_speed_path", "get_cumbrel_video_streaming_url",
    "get_cumbrel_video_streaming_url/shared_space", "get_share_link_video_play_path", "get_share_link_media_info_path",
    "get_query_video_ad_info_url", "get_membership_query_url", "get_quota_query_url",
    "get_membership_change_query_url", "get_enterprise_type_url", "get_enterprise_privilege_list_url",
    "get_third_ticket_create_url", "get_check_legal_account_url", "get_report_user_url", "get_ocr_search_user_status",
    "get_ocr_search_apply", "get_app_cfg_url", "get_product_common_set_switch_url", "get_product_common_get_switch_url",
    "get_query_ab_config_url", "get_query_plessan_config_url", "get_query_client_game_config_processor_url",
    "get_ocpc_report_url", "get_check_online_url",
};

// The format with its root and every value filled with a harmless sample.
std::string fill(const std::string& format, const std::string& root) {
    std::string out = std::regex_replace(format, std::regex("^%s"), root);
    return std::regex_replace(out, std::regex("%(I64d|lld|s|d|u)"), "1");
}

TEST_F(EmulatorTest, EveryCataloguedUrlOfTheseFamiliesHasARoute) {
    std::set<std::string> seen;
    for (const char* name : kGetters) {
        SCOPED_TRACE(name);
        const weburl::EndpointEntry* entry = weburl::find_endpoint(name);
        ASSERT_NE(entry, nullptr) << "no longer catalogued";
        for (const char* format : {entry->personal_format, entry->enterprise_format}) {
            if (!format || std::string(format) == "%s") continue;  // the upload server root alone
            std::string target = fill(format, service.root());
            std::string path = target.substr(0, target.find('?'));
            if (!seen.insert(path).second) continue;
            SCOPED_TRACE(path);
            auto log = service.calls().since(0);
            std::uint64_t mark = log.empty() ? 0 : log.back().seq;
            auto r = client.get(target + (target.find('?') == std::string::npos ? "?" : "&") + common_query());
            ASSERT_EQ(r.curl_code, 0) << r.error;
            EXPECT_NE(r.body, "not found\n") << "the server's fallback answered " << path;
            EXPECT_FALSE(service.calls().since(mark).empty()) << "no endpoint logged the call";
        }
    }
    EXPECT_GE(seen.size(), 70u);
}

}  // namespace
