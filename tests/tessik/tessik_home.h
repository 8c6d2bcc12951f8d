#pragma once

#include <string>

#include "tessik/src/core/tessik.h"

namespace tessiktest {

// The folders one library start needs, with a settings file that keeps every peer
// connection on loopback (no DHT, no local discovery, no port mapping).
class TessikHome {
public:
    explicit TessikHome(const std::string& root, const std::string& statistics_url = "",
                        const std::string& extra_settings = "");

    tessik::tessik_init_param param() const;
    const std::string& config() const { return _config; }
    const std::string& download() const { return _download; }
    const std::string& logs() const { return _logs; }
    // Rewrites "tessik.json" (statistics endpoint and keys).
    void write_library_config(const std::string& statistics_url, const std::string& ca_file = "") const;

private:
    std::string _config, _download, _logs;
};

// Decodes the scrambled log file into its text.
std::string read_log(const std::string& log_folder);

}  // namespace tessiktest
