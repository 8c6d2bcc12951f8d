// libtessik's way in for outside torrents: the input as a .torrent file, or as a magnet link
// when it starts like one, added through tessik_add_torrent0 to a running session, its
// files listed, then removed again.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tessik/src/core/tessik.h"

namespace {

std::string g_home;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char folder[] = "/tmp/cumbrel_fuzz_tessik_XXXXXX";
    if (::mkdtemp(folder) == nullptr) abort();
    g_home = folder;
    for (const char* sub : {"/config", "/download", "/logs"}) std::filesystem::create_directories(g_home + sub);
    // No peers, trackers or discovery reach a fuzzed torrent: loopback only, nothing announced.
    std::ofstream(g_home + "/config/settings.json")
        << R"({"bind-address-ipv4": "127.0.0.1", "peer-port": 0, "dht-enabled": false, "lpd-enabled": false,)"
        << R"( "port-forwarding-enabled": false, "utp-enabled": false})";
    const std::string config = g_home + "/config", download = g_home + "/download", logs = g_home + "/logs";
    if (tessik_init({config.c_str(), download.c_str(), logs.c_str()}) != 0) abort();
    std::atexit([] {
        (void)tessik_cleanup();
        std::filesystem::remove_all(g_home);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string link;
    if (bytes.rfind("magnet:", 0) == 0) {
        link = bytes.substr(0, bytes.find('\0'));
    } else {
        link = g_home + "/input.torrent";
        std::ofstream(link, std::ios::binary | std::ios::trunc) << bytes;
    }
    char hash[65] = {};
    const int32_t added = tessik_add_torrent0(link.c_str(), hash);
    if (added != tessik::TESSIK_OK && added != tessik::TESSIK_ERR_EXISTS) return 0;
    int32_t count = 4;
    std::vector<tessik::tessik_file_info> files(static_cast<std::size_t>(count));
    (void)tessik_get_torrent_files(hash, files.data(), &count);
    tessik::tessik_torrent_info info{};
    (void)tessik_get_torrent(hash, &info);
    (void)tessik_remove_torrent(hash, 1);
    return 0;
}
