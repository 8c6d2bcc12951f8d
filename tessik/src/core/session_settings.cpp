#include "tessik/src/core/session_settings.h"

#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "base/util/json_bounds.h"

namespace tessik {
namespace {

template <typename T>
void take(const nlohmann::json& doc, const char* key, T& value) {
    auto it = doc.find(key);
    if (it == doc.end()) return;
    try {
        value = it->get<T>();
    } catch (const nlohmann::json::exception&) {
    }
}

void take_int(const nlohmann::json& doc, const char* key, int& value) {
    auto it = doc.find(key);
    if (it == doc.end()) return;
    if (it->is_number()) value = it->get<int>();
    else if (it->is_boolean()) value = it->get<bool>() ? 1 : 0;
}

}  // namespace

SessionSettings load_session_settings(const std::string& config_dir, const std::string& download_dir) {
    SessionSettings s;
    s.download_dir = download_dir;
    s.message_level = 5;
    s.preallocation = false;
    std::ifstream in(config_dir + "/settings.json");
    if (!in) return s;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!base::util::check_json_bounds(text).empty()) return s;
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object()) return s;
    take(doc, "download-dir", s.download_dir);
    take_int(doc, "peer-port", s.peer_port);
    take(doc, "bind-address-ipv4", s.bind_address_ipv4);
    take(doc, "dht-enabled", s.dht_enabled);
    take(doc, "lpd-enabled", s.lpd_enabled);
    take(doc, "pex-enabled", s.pex_enabled);
    take(doc, "utp-enabled", s.utp_enabled);
    take(doc, "port-forwarding-enabled", s.port_forwarding_enabled);
    take_int(doc, "encryption", s.encryption);
    take_int(doc, "peer-limit-global", s.peer_limit_global);
    take_int(doc, "peer-limit-per-torrent", s.peer_limit_per_torrent);
    take_int(doc, "speed-limit-down", s.speed_limit_down);
    take(doc, "speed-limit-down-enabled", s.speed_limit_down_enabled);
    take_int(doc, "download-queue-size", s.download_queue_size);
    take(doc, "download-queue-enabled", s.download_queue_enabled);
    take(doc, "start-added-torrents", s.start_added_torrents);
    take_int(doc, "message-level", s.message_level);
    int prealloc = s.preallocation ? 1 : 0;
    take_int(doc, "preallocation", prealloc);
    s.preallocation = prealloc != 0;
    return s;
}

}  // namespace tessik
