#pragma once

// Settings of the bridge, read from "service.conf" (key=value lines) in the service's
// folder. The main application writes that file; the values it shares with the bridge
// (start information key, share-list key) must match its own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace service {

struct ServiceSettings {
    std::string folder;                 // certificate, key, settings, per-launch secret
    std::string trusted_domain = "tolmera.com";
    // Exact https origins allowed to use the commands that hand out the login token or
    // the machine id, start uploads or open files ("web_origins", comma separated).
    std::vector<std::string> web_origins;
    // Random per launch; the main application reads it from "web_secret" in the folder
    // and hands it to its pages, which send it as the query parameter "secret".
    std::string web_secret;
    std::string start_info_key;         // braced GUID shared with the main application
    std::string share_list_key;         // 8 characters shared with the web pages
    std::string kernel_queue;           // empty: the per-user name the main application reads
    std::string service_queue;          // empty: the per-user name the service reads
    std::string main_app_path;          // empty: derived from the service's own folder
    std::string temp_folder;            // empty: the application's temporary folder
    std::string mach_folder;            // empty: the per-user runtime folder
    int certificate_check_ms = 3600000;
    // The data files waiting for the main application: past either bound the oldest go.
    std::size_t data_file_count_limit = 32;
    std::uint64_t data_file_bytes_limit = 16u * 1024 * 1024;

    // Defaults, overlaid by <folder>/service.conf when it exists.
    static ServiceSettings load(const std::string& folder);
    bool parse_line(const std::string& line);

    std::string kernel_queue_name() const;
    std::string service_queue_name() const;
    std::string mach_dir() const;
    std::string tmp_dir() const;
};

// The process-wide settings every part of the service reads.
std::shared_ptr<const ServiceSettings> current_settings();
void set_current_settings(ServiceSettings settings);

// 64 hex digits from the system's random source; empty when it cannot be read.
std::string make_web_secret();
// Writes the secret to <folder>/web_secret with mode 0600 (atomic replace).
bool publish_web_secret(const std::string& folder, const std::string& secret);

}  // namespace service
