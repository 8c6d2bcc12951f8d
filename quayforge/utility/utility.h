#pragma once

#include <cstdint>
#include <string>

#include "base/browser_code.h"

// Kernel utility functions shared by the managers. They keep no state of their own and run
// on the caller's thread.
namespace utility {

// Companion files of a transfer's local path; "" for an empty path.
std::string get_file_upload_config_path(const std::string& local_path);
std::string get_file_download_config_path(const std::string& local_path);
std::string get_file_download_cache_file_path(const std::string& local_path);

// Drops everything up to and including the first ":" unless it is the first character.
std::string normalize_server_path(const std::string& server_path);
// The text after the last "." of the file name; `ext` untouched when the name has none.
BrowserCode get_file_type(const std::string& path, std::string& ext);
// The first free "base(N).ext" from `counter` on; the counter ends at the next number to try.
BrowserCode get_non_collision_path(const std::string& path, std::int32_t& counter, std::string& out);
// The local path's folder with the server path's file name.
BrowserCode get_accurate_local_path(const std::string& local_path, const std::string& server_path,
                                    std::string& out);
BrowserCode get_file_info(const std::string& path, std::int64_t& mtime, std::int64_t& size);
bool is_torrent_file(const std::string& path);
bool is_website(const std::string& text);
// Starts a detached child with `argument` as its one argument (none when empty).
BrowserCode start_process(const std::string& program, const std::string& argument);
BrowserCode start_cumbrel_service_process(const std::string& argument);
BrowserCode get_sync_status_cache_db_name(const std::string& space_path, std::int64_t uk, std::string& out);
BrowserCode mas_move_sync_status_db(const std::string& source_folder, const std::string& target_folder);
// Kept for the previous client; this platform has no browser proxy of its own.
BrowserCode get_lirrabrowser_proxy(std::int32_t& type, std::string& host, std::int32_t& port);
BrowserCode set_lirrabrowser_proxy(std::int32_t type, const std::string& host, std::int32_t port);

// Request helpers and sampling switches.
BrowserCode get_share_download_url(const std::string& extra, std::uint32_t timestamp, std::uint32_t start,
                                   std::uint32_t limit, std::string& url, std::int32_t retries,
                                   std::int32_t status, std::int32_t code);
std::string get_safebox_token();
BrowserCode get_uk(std::int64_t& uk);
bool is_stop_file_diff_uk();
bool is_application_ratio_switch_enable(const std::string& key, bool use_numeric_id);
bool is_direct_diff_check_data_report();
BrowserCode is_instant_speed_statistic_enable(bool& sampled);
std::int32_t compare_version(const std::string& first, const std::string& second);
BrowserCode refresh_upload_size_limit();

// Peer-to-peer and BitTorrent engine parameters.
BrowserCode update_p2p_sdk_mode();
BrowserCode update_p2p_common_param();
BrowserCode update_p2p_user_param();
BrowserCode update_tessik_user_param();
BrowserCode get_p2p_mode(std::int32_t* mode);
BrowserCode set_p2p_mode(const std::string& mode);
BrowserCode is_user_qlm_enable(bool& enabled);
BrowserCode is_user_vidoe_qlm_enable(bool& enabled);
bool is_enable_qlm_system();
// The rule behind it, for a system version text such as "10.15.7".
bool is_qlm_supported_version(const std::string& version);

// Whole decimal signed 64-bit text with an optional sign; false for anything else.
bool parse_int64(const std::string& text, std::int64_t& out, std::string* error = nullptr);

}  // namespace utility
