#include "tests/tessik/tessik_home.h"

#include <filesystem>
#include <fstream>

#include "tessik/src/core/log.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/sandbox.h"

namespace tessiktest {

TessikHome::TessikHome(const std::string& root, const std::string& statistics_url, const std::string& extra_settings)
    : _config(root + "/config"), _download(root + "/download"), _logs(root + "/logs") {
    std::filesystem::create_directories(_config);
    std::filesystem::create_directories(_download);
    std::filesystem::create_directories(_logs);
    std::ofstream settings(_config + "/settings.json");
    settings << "{\"bind-address-ipv4\": \"127.0.0.1\", \"peer-port\": " << testkit::free_loopback_port()
             << ", \"dht-enabled\": false, \"lpd-enabled\": false, \"port-forwarding-enabled\": false, \"utp-enabled\": false, \"message-level\": 4"
             << extra_settings << "}";
    write_library_config(statistics_url);
}

void TessikHome::write_library_config(const std::string& statistics_url, const std::string& ca_file) const {
    std::ofstream config(_config + "/tessik.json");
    config << "{\"statistics_url\": \"" << statistics_url << "\", \"statistics_key\": "
           << "\"A04C93E8B5D1F26E7C38A9B0E45D16C2\", \"ca_file\": \"" << ca_file << "\", \"log_key\": 90}";
}

tessik::tessik_init_param TessikHome::param() const { return {_config.c_str(), _download.c_str(), _logs.c_str()}; }

std::string read_log(const std::string& log_folder) {
    std::string text = testkit::read_file(log_folder + "/tessik.log");
    for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) ^ tessik::log_key());
    return text;
}

}  // namespace tessiktest
