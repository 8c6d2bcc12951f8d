#pragma once

#include <string>

namespace tessik {

// The session's options under the keys of "settings.json" in the configuration folder.
struct SessionSettings {
    std::string download_dir;
    int peer_port = 51413;
    std::string bind_address_ipv4 = "0.0.0.0";
    bool dht_enabled = true;
    bool lpd_enabled = false;
    bool pex_enabled = true;
    bool utp_enabled = true;
    bool port_forwarding_enabled = true;
    int encryption = 1;  // 0 tolerated, 1 preferred, 2 required
    int peer_limit_global = 200;
    int peer_limit_per_torrent = 50;
    int speed_limit_down = 100;  // kB/s
    bool speed_limit_down_enabled = false;
    int download_queue_size = 5;
    bool download_queue_enabled = true;
    bool start_added_torrents = true;
    int message_level = 2;
    bool preallocation = true;
};

// Defaults, then the given download folder with message level 5 and no preallocation, then
// the file "settings.json" in config_dir over both. A missing or broken file changes nothing.
SessionSettings load_session_settings(const std::string& config_dir, const std::string& download_dir);

}  // namespace tessik
