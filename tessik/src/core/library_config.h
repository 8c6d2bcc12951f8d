#pragma once

#include <string>

namespace tessik {

// What the shipped configuration "tessik.json" gives: where statistics go and the keys of
// the statistics cipher and the log scrambling. Read from the configuration folder first,
// then from the folder of the library itself.
struct LibraryConfig {
    std::string statistics_url;  // empty: records stay queued, nothing is sent
    std::string statistics_key;  // RC4 key text; empty: nothing is sent
    std::string ca_file;         // CA bundle for an https endpoint; empty: the system's
    int log_key = 0;             // 0: the library's built-in key
    std::string source;          // file the values came from, empty when none
};

LibraryConfig load_library_config(const std::string& config_dir);

}  // namespace tessik
