#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/core/noncopyable.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/browser_code.h"
#include "quayforge/weburl/web_url_catalogue.h"

namespace weburl {

// The table of service addresses: roots, client identity, login state, common query and
// the HTTPS fallback. One per process (weburlmanager_initialize). Getters run on any loop;
// identity and login fields are guarded by `fields_mutex_` (written on the host's thread,
// read on the loops), the fallback state by `https_mutex_`.
class WebUrlManager : private boost::noncopyable, public boost::enable_shared_from_this<WebUrlManager> {
public:
    // Monotonic milliseconds; replaceable so the fallback window can be tested.
    using TickSource = std::function<int64_t()>;

    WebUrlManager();
    virtual ~WebUrlManager();

    BrowserCode initialize();
    BrowserCode uninitialize();

    std::string get_cumbrel_root();
    std::string get_pass_root();
    BrowserCode get_app_id(std::string& out);
    std::string get_cid();
    void set_cid(const std::string& cid);

    // Account accessors.
    std::string get_uk();
    void set_uk(int64_t uk);
    std::string get_tmuss();
    std::string get_stoken();
    std::string get_pass_stoken();
    std::string get_sk();
    std::string get_sign_key();
    std::string get_mdr();
    std::string get_client_ip();
    void set_client_ip(const std::string& ip);
    int32_t get_vip_flag();
    int32_t get_vip_level();
    void set_vip_flag_and_level(int32_t flag, int32_t level);

    // Common query and identity.
    BrowserCode init_param();
    BrowserCode get_common_param(std::string& out);
    BrowserCode get_lirrabrowser_common_param(std::string& out);
    BrowserCode get_random_id(std::string& out);
    BrowserCode update_url_common_param(std::string& url);
    BrowserCode set_common_param(const char* json);
    bool get_is_common_param_set();
    BrowserCode process_lirra_ua();
    BrowserCode process_get_version_from_ua();
    BrowserCode get_channel(std::string& out);
    BrowserCode set_channel(const std::string& channel);
    BrowserCode set_lirrabrowser_channel(const std::string& channel);
    BrowserCode set_lirrabrowser_info(const std::string& device_uid, const std::string& version);
    BrowserCode get_lirrabrowser_device_uid(std::string& out);
    std::string get_lirrabrowser_ver();
    BrowserCode get_user_agent(std::string& out);
    BrowserCode get_cuid(std::string& out);
    BrowserCode get_device_id(std::string& out, bool held);
    BrowserCode get_device_id_quayforge(std::string& out, bool held);
    BrowserCode get_version(std::string& out);
    int32_t get_client_type();
    BrowserCode get_personal_cache_dir(std::string& out);
    void set_uid(uint64_t uid);
    uint64_t get_uid();
    void set_device_addr(const std::string& addr);
    std::string get_device_addr();
    BrowserCode check_convert_common_param(const std::string& text);
    int64_t get_current_sys_time();
    BrowserCode set_timestamp(int64_t seconds);

    // Login state.
    BrowserCode init_internal_state(const std::string& json);
    BrowserCode decrypt_sign_key(const std::string& sk, std::string& out);
    BrowserCode set_sk(const std::string& sk);
    BrowserCode clear_internal_state();
    BrowserCode clear_internal_state_task();
    BrowserCode clear_init_param();
    BrowserCode get_tmstoken(std::string& out);
    BrowserCode get_cookies(std::vector<std::string>& out);

    // HTTPS fallback.
    bool is_using_https(int32_t retries, int32_t status, int32_t code);
    bool is_need_rollback_https(int32_t retries, int32_t status, int32_t code);
    BrowserCode get_https_rollback_url(int32_t retries, int32_t status, int32_t code, const std::string& url,
                                       std::string& out);
    BrowserCode register_http_task_complete();
    BrowserCode unregister_http_task_complete();
    BrowserCode weburlmanager_network_task_complete(int32_t status, int32_t code, const std::string& url);
    void set_tick_source(TickSource source);
    int32_t get_https_failure_count();

    // Builds the URL of a catalogued endpoint (see web_url_catalogue.h): the frame shared by
    // the getters. `args` fill the path format after the root (and after app id and space id
    // in the enterprise and shared-space forms).
    BrowserCode build_endpoint_url(const EndpointEntry& entry, const std::string& space_id,
                                   const std::vector<std::string>& args, std::string& out, int32_t retries,
                                   int32_t status, int32_t code, const std::string& extra = std::string());

    // File list and metadata.
    BrowserCode get_file_list_url(const std::string& cid, const std::string& dir, int32_t page, int32_t num,
                                  std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_folder_list_url(const std::string& cid, const std::string& dir, int32_t page, int32_t num,
                                    std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_category_list_url(const std::string& cid, const std::string& parent_path, int32_t page,
                                      int32_t num, std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_tag_list_url(const std::string& cid, int32_t page, int32_t num, int32_t tag_id, std::string& out,
                                 int32_t retries, int32_t status, int32_t code);
    BrowserCode get_file_list_by_category_url(const std::string& cid, const std::string& category, int32_t page,
                                              int32_t num, std::string& out, int32_t retries, int32_t status,
                                              int32_t code);
    BrowserCode get_file_list_group_url(const std::string& cid, int32_t start, int32_t limit, std::string& out,
                                        int32_t retries, int32_t status, int32_t code);
    BrowserCode get_file_metas_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_enterprise_batch_file_metas_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_persion_file_diff_full_data_key_url(std::string& out, int32_t retries, int32_t status,
                                                        int32_t code);

    // File operations and permissions.
    BrowserCode get_file_create_url(int32_t retries, int32_t status, int32_t code, std::string cid, std::string& out);
    BrowserCode get_file_delete_url(int32_t retries, int32_t status, int32_t code, std::string cid, std::string& out);
    BrowserCode get_file_rename_url(int32_t retries, int32_t status, int32_t code, bool async, std::string cid,
                                    std::string& out);
    BrowserCode get_file_move_url(int32_t retries, int32_t status, int32_t code, bool async, std::string cid,
                                  std::string& out);
    BrowserCode get_file_copy_url(int32_t retries, int32_t status, int32_t code, bool async, std::string& out);
    BrowserCode get_task_query_url(int32_t retries, int32_t status, int32_t code, const std::string& cid,
                                   const std::string& task_id, std::string& out);
    BrowserCode get_add_file_record_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_permit_list(int32_t retries, int32_t status, int32_t code, std::string cid, std::string& out);
    BrowserCode get_system_dir_permit_list(int32_t retries, int32_t status, int32_t code, std::string cid,
                                           std::string& out);
    BrowserCode get_enterprise_file_permit_conflict_info_url(std::string& out);

    // Workspace.
    BrowserCode get_work_space_head_revision_url(int32_t retries, int32_t status, int32_t code, std::string& out);
    BrowserCode get_work_space_fingerprint_check_url(int32_t retries, int32_t status, int32_t code, std::string& out);
    BrowserCode get_work_space_batch_download_url(int32_t retries, int32_t status, int32_t code, std::string& out);
    BrowserCode get_work_space_full_check_url(int32_t retries, int32_t status, int32_t code, std::string& out);
    BrowserCode get_work_space_diff_revision_url(int32_t retries, int32_t status, int32_t code, std::string& out);
    BrowserCode get_work_space_operate_record_url(int32_t retries, int32_t status, int32_t code, std::string& out);
    BrowserCode get_work_space_query_flow_url(int32_t retries, int32_t status, int32_t code, std::string& out);
    BrowserCode get_work_space_query_use_url(int32_t retries, int32_t status, int32_t code, std::string& out);
    BrowserCode get_work_space_file_version_url(int32_t retries, int32_t status, int32_t code, std::string& out);
    BrowserCode get_work_space_file_diff_url(int32_t retries, int32_t status, int32_t code, std::string& out);

    // Upload.
    BrowserCode get_locate_upload_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_zdx_upload_server(std::string& out);
    BrowserCode get_precreate_url(std::string& out, int32_t retries, int32_t status, int32_t code,
                                  const std::string& cid);
    BrowserCode get_partlist_url(std::string& out, int32_t retries, int32_t status, int32_t code,
                                 const std::string& cid);
    BrowserCode get_commit_url(std::string& out, int32_t retries, int32_t status, int32_t code, const std::string& cid);
    BrowserCode get_commit_inc_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_superfile2_upload_address_url(const std::string& server, const std::string& path,
                                                  const std::string& upload_id, int32_t partseq, int64_t partoffset,
                                                  bool resume, std::string& out);

    // Download, thumbnail and torrent.
    BrowserCode get_file_download_address_url(const std::string& path, std::string& out);
    BrowserCode get_share_download_url(uint32_t start, uint32_t limit, std::string& out, int32_t retries,
                                       int32_t status, int32_t code);
    BrowserCode get_torrent_detect_url(int32_t retries, int32_t status, int32_t code, std::string& out);
    BrowserCode get_p2p_cms_check_url(int32_t retries, int32_t status, int32_t code, const std::string& path,
                                      std::string& out);
    BrowserCode get_thumbnail_url(const std::string& path, uint32_t width, uint32_t height, uint32_t quality,
                                  std::string& out);

    // Device registry, commands, tasks and status.
    BrowserCode get_device_register_url(int32_t type, std::string& out, int32_t retries, int32_t status,
                                        int32_t code);
    BrowserCode get_device_bind_url(std::string& out, const std::string& method, int32_t retries, int32_t status,
                                    int32_t code);
    BrowserCode get_cumbrel_dcs_url(std::string& out, const std::string& resource, const std::string& method);
    BrowserCode get_device_collaborativepush_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_device_version_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_device_list_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_device_modify_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_device_message_push_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_device_online_report_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_device_channel_report_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_device_channel_set_switch_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_device_cmd_delete_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_device_cmd_fetch_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_device_cmd_pause_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_device_cmd_publish_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_device_cmd_resume_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_device_task_report_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_device_task_list_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_device_task_list_by_time_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_browser_register_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_browser_download_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_browser_quick_login_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_browser_auth_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_browser_drev_token_url(std::string& out, int32_t retries, int32_t status, int32_t code);

    // Status checks and removable disks.
    BrowserCode get_check_device_status_url(int32_t retries, int32_t status, int32_t code, std::string& out);
    BrowserCode get_check_device_scene_status_url(int32_t retries, int32_t status, int32_t code, std::string& out);
    BrowserCode get_verify_usb_info_url(int32_t retries, int32_t status, int32_t code, std::string& out);
    BrowserCode get_usb_check_info_url(int32_t retries, int32_t status, int32_t code, std::string& out);
    BrowserCode upload_usb_info_url(int32_t retries, int32_t status, int32_t code, std::string& out);

    // File list extras.
    BrowserCode get_file_diff_url(const std::string& cid, std::string& out, int32_t retries, int32_t status,
                                  int32_t code);
    BrowserCode get_persion_file_diff_count_check_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_knowledge_checkdir_url(int32_t retries, int32_t status, int32_t code, std::string& out);
    BrowserCode get_knowledge_sublist_url(int32_t retries, int32_t status, int32_t code, int32_t size,
                                          const std::string& cursor, std::string& out);

    // Account and membership.
    BrowserCode get_membership_query_url(std::string& out);
    BrowserCode get_quota_query_url(std::string& out);
    BrowserCode get_membership_change_query_url(int32_t retries, int32_t status, int32_t code, std::string& out);
    BrowserCode get_enterprise_type_url(const std::string& cid, std::string& out, int32_t retries, int32_t status,
                                        int32_t code);
    BrowserCode get_enterprise_privilege_list_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_third_ticket_create_url(std::string& out, const std::string& timestamp, const std::string& sign,
                                            int32_t retries, int32_t status, int32_t code);
    BrowserCode get_check_legal_account_url(int32_t retries, int32_t status, int32_t code, std::string path,
                                            std::string& out);
    BrowserCode get_report_user_url(std::string& out);
    BrowserCode get_ocr_search_user_status(std::string& out);
    BrowserCode get_ocr_search_apply(std::string& out);

    // Configuration, switches and reports.
    BrowserCode get_app_cfg_url(std::string& out);
    BrowserCode get_product_common_set_switch_url(int32_t retries, int32_t status, int32_t code,
                                                  const std::string& switch_query, std::string& out);
    BrowserCode get_product_common_get_switch_url(int32_t retries, int32_t status, int32_t code, int32_t segment,
                                                  int32_t switch_value, std::string& out);
    // `kind` is the experiment configuration kind, 1 to 5.
    BrowserCode get_query_ab_config_url(int32_t kind, std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_query_plessan_config_url(int32_t retries, int32_t status, int32_t code, std::string& out);
    BrowserCode get_query_client_game_config_processor_url(std::string& out, int32_t retries, int32_t status,
                                                           int32_t code);
    BrowserCode get_ocpc_report_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_check_online_url(std::string& out);

    // Search and recent files.
    BrowserCode get_file_search_url(const std::string& cid, std::string key, int32_t page, int32_t num,
                                    std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_file_universal_search_url(const std::string& cid, const std::string& query, bool automatic,
                                              std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_fulltext_search_url(const std::string& cid, std::string query, std::string& out,
                                        int32_t retries, int32_t status, int32_t code);
    BrowserCode get_imchat_search_url(const std::string& cid, std::string key_word, std::string& out,
                                      int32_t retries, int32_t status, int32_t code);
    BrowserCode get_combind_search_key_url(const std::string& query, std::string& out, int32_t retries,
                                           int32_t status, int32_t code);
    BrowserCode get_content_search_key_url(const std::string& query, std::string& out, int32_t retries,
                                           int32_t status, int32_t code);
    BrowserCode get_related_search_key_url(const std::string& query, std::string& out, int32_t retries,
                                           int32_t status, int32_t code);
    BrowserCode get_search_hot_list_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_recent_url(int32_t retries, int32_t status, int32_t code, std::string command, std::string& out);

    // Share links.
    BrowserCode get_sharelink_query_info_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_sharelink_batch_query_info_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_sharelink_report_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_sharelink_url(const std::string& action, std::string& out, int32_t retries, int32_t status,
                                  int32_t code);
    BrowserCode get_fetch_captcha_url(const std::string& product, std::string& out, int32_t retries, int32_t status,
                                      int32_t code);
    BrowserCode get_sharelink_subscribe_url(const std::string& method, std::string& out, int32_t retries,
                                            int32_t status, int32_t code);
    BrowserCode get_sharelink_check_user_url(const std::string& method, std::string& out, int32_t retries,
                                             int32_t status, int32_t code);
    BrowserCode get_sharelink_fenxiao_url(const std::string& method, std::string& out, int32_t retries,
                                          int32_t status, int32_t code);
    BrowserCode get_sharelink_query_subscribe_knowledge_url(std::string& out, int32_t retries, int32_t status,
                                                            int32_t code);
    BrowserCode get_sharelink_subscribe_knowledge_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_knowledge_subnotice_url(std::string& out, int32_t retries, int32_t status, int32_t code);

    // Co-work spaces.
    BrowserCode get_collaboration_info_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_cowork_invite_info_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_cowork_file_list_url(const std::string& shared_space_id, const std::string& path,
                                         int32_t page_index, int32_t page_size, std::string& out, int32_t retries,
                                         int32_t status, int32_t code);

    // Safe box, cleanup and backup.
    BrowserCode get_safebox_url(const std::string& action, const std::string& extra_query, std::string& out,
                                int32_t retries, int32_t status, int32_t code);
    BrowserCode get_cumbrel_file_trash_url(const std::string& kind, std::string& out, int32_t retries, int32_t status,
                                           int32_t code);
    BrowserCode get_cumbrel_file_appeal_url(const std::string& action, std::string& out, int32_t retries,
                                            int32_t status, int32_t code);
    BrowserCode get_cumbrel_screenshot_pic_trash_scan_url(std::string& out, int32_t retries, int32_t status,
                                                          int32_t code);
    BrowserCode get_cumbrel_screenshot_pic_trash_query_url(std::string& out, int32_t retries, int32_t status,
                                                           int32_t code);
    BrowserCode get_cumbrel_screenshot_pic_trash_list_url(std::string& out, int32_t retries, int32_t status,
                                                          int32_t code);
    BrowserCode get_cumbrel_screenshot_pic_trash_delete_url(std::string& out, int32_t retries, int32_t status,
                                                            int32_t code);
    BrowserCode get_backup_flow_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_backup_center_report_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_backup_center_list_url(std::string& out, int32_t retries, int32_t status, int32_t code);

    // Video wall.
    BrowserCode get_videowall_scrape_url(int32_t source_type, const std::string& timestamp, const std::string& sign,
                                         std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_videowall_collect_add_url(int32_t source_type, std::string& out, int32_t retries, int32_t status,
                                              int32_t code);
    BrowserCode get_videowall_collect_del_url(int32_t source_type, bool delete_all, std::string& out, int32_t retries,
                                              int32_t status, int32_t code);
    BrowserCode get_videowall_manage_edit_url(std::string& out, int32_t retries, int32_t status, int32_t code);
    BrowserCode get_videowall_collection_url(const std::string& page, int32_t limit, std::string& out,
                                             int32_t retries, int32_t status, int32_t code);

    // Media playback.
    BrowserCode get_media_info_path(std::string path, std::string type, std::string ad_token, std::string& out,
                                    bool message, const std::string& shared_space_id);
    BrowserCode get_video_play_path(std::string path, std::string type, std::string ad_token, std::string& out,
                                    bool message, const std::string& shared_space_id);
    BrowserCode get_video_ad_url(std::string path, std::string type, std::string ad_token, std::string& out,
                                 bool message);
    BrowserCode get_speed_info_path(const std::string& md5, std::string& out);
    BrowserCode get_report_speed_path(const std::string& md5, const std::string& fsid, const std::string& path,
                                      std::string& out);
    BrowserCode get_cumbrel_video_streaming_url(int32_t retries, int32_t status, int32_t code, std::string& out,
                                                const std::string& shared_space_id);
    BrowserCode get_share_link_video_play_path(std::string type, std::string ad_token, std::string& out);
    BrowserCode get_share_link_media_info_path(std::string type, std::string ad_token, std::string& out);
    BrowserCode get_query_video_ad_info_url(std::string& out, const std::string& position, int32_t retries,
                                            int32_t status, int32_t code);

private:
    enum class HttpsChoice { https, http_by_switch, http_by_fallback };
    HttpsChoice choose_https(int32_t retries, int32_t status, int32_t code);
    // The root of `kind` for these codes; 0, or 5 when the fallback would carry
    // credentials over plain http.
    BrowserCode pick_root(RootKind kind, int32_t retries, int32_t status, int32_t code, std::string& root);
    bool holds_credentials();
    std::string shared_space_app_id();
    std::string device_id_param();
    void append_common_ignored(std::string& url);
    BrowserCode media_root(std::string& root);
    // The login token digest, or nothing, without the assertion of get_tmstoken.
    void get_tmstoken_quiet(std::string& out);
    std::string common_query_from(const std::string& base, bool& ok);
    int64_t tick();

    boost::recursive_mutex fields_mutex_;
    std::string uk_;
    std::string personal_cache_dir_;
    std::string mdr_;
    std::vector<std::string> cookies_;
    std::string channel_;
    std::string lirrabrowser_channel_;
    std::string user_agent_;
    std::string device_id_;
    std::string cuid_;
    std::string version_{"4.38.0"};
    int32_t client_type_ = 21;
    std::string sign_key_;
    std::string sk_;
    std::string tmuss_;
    std::string stoken_;
    std::string pass_stoken_;
    std::string base_common_param_;
    std::string lirrabrowser_base_common_param_;
    std::string client_ip_;
    int32_t proxy_type_ = 0;
    int32_t proxy_port_ = 0;
    int32_t vip_flag_ = 0;
    int32_t vip_level_ = 0;
    std::string proxy_host_;
    std::string proxy_user_;
    std::string proxy_password_;
    std::string web_root_http_, web_root_https_;
    std::string pass_root_http_, pass_root_https_;
    std::string zdx_root_http_, zdx_root_https_;
    std::string game_root_http_, game_root_https_;
    std::string zdx_upload_server_;
    std::string app_id_{"318604"};
    std::string enterprise_app_id_{"47120896"};
    std::string shared_space_app_id_{"702913358"};
    std::string cid_{"0"};
    std::atomic<int64_t> server_time_{0};
    std::atomic<int64_t> server_time_tick_{0};
    std::atomic<bool> has_server_time_{false};
    bool https_fallback_active_ = false;
    int64_t https_fallback_start_ = 0;
    std::atomic<int32_t> https_failure_count_{0};
    boost::recursive_mutex https_mutex_;
    uint64_t uid_ = 0;
    std::string device_addr_;
    std::string lirrabrowser_device_uid_;
    std::string lirrabrowser_version_;
    bool common_param_set_ = false;
    TickSource tick_source_;
    std::string p2p_version_;
};

BrowserCode weburlmanager_initialize();
boost::shared_ptr<WebUrlManager> get_weburlmanager();
void weburlmanager_uninitialize();

}  // namespace weburl
