#pragma once

// How the bridge hands a web page's command to the main application: a small JSON message
// over the main application's queue (or its named socket in the app-store edition), bulky
// lists in a data file of their own, and a start of the main application with the message
// as its enciphered start information when it is not running or the message cannot go.

#include <cstdint>
#include <string>

namespace service {

// 0 delivered, 1 not delivered.
int send_message(const std::string& text);
int send_mach_message(const std::string& text);

bool is_cumbrel_process_running();
bool is_process_running_by_path(const std::string& path);

// Main application: "<prefix>MacOS/TolmeraCumbrel_mac" when the service's folder contains
// "Frameworks" (prefix = the text before its last occurrence), else the folder itself.
std::string get_cumbrel_exe_path();
std::string get_service_exe_path();

// "StartInfo=" + the message enciphered with the start information key.
std::string build_start_info(const std::string& message);
// 0 started (detached), 1 failed.
int start_process(const std::string& exe_path, const std::string& message);
int start_cumbrel_process(const std::string& message);
// The service's own program with one plain argument (none when empty).
int start_cumbrel_service_process(const std::string& argument);

int open_safebox(const std::string& uk);
// 0; 1 undecodable; 5 empty.
int decrypt_file_list(const std::string& list, std::string& out);
int download_share_items(const std::string& list, const std::string& uk, bool verify_uk, int* error);
int download_self_items(const std::string& list, const std::string& uk, bool verify_uk, int* error);
int web_upload_items(const std::string& list, const std::string& uk, bool verify_uk, int* error);
int invoke_web_download(const std::string& browser_id, const std::string& seq, const std::string& src_from,
                        const std::string& source_tag);
int invoke_web_by_json(const std::string& param);
int get_web_login_token(std::int64_t ipc_cookie);
int get_pc_guid(std::string& guid);
// 6: the service has no cross-domain policy to serve.
int get_cross_domain_content(std::string& content);
void delete_file(const std::string& path);

// A fresh data file "<stem>_<random>.data" (mode 0600, never an existing one) in the
// temporary folder holding the text; its full path, or empty on failure.
std::string write_data_file(const std::string& stem, const std::string& text);
// Removes this service's data files older than max_age_seconds from the temporary folder:
// every request has a file of its own, so the old ones must not pile up.
void prune_data_files(long max_age_seconds);

}  // namespace service
