#include "tessik/src/core/library_config.h"

#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "base/util/json_bounds.h"

namespace tessik {
namespace {

std::string library_folder() {
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&load_library_config), &info) == 0 || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool read_config(const std::string& path, LibraryConfig& config) {
    std::ifstream in(path);
    if (!in) return false;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!base::util::check_json_bounds(text).empty()) return false;
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object()) return false;
    config.statistics_url = doc.value("statistics_url", std::string());
    config.statistics_key = doc.value("statistics_key", std::string());
    config.ca_file = doc.value("ca_file", std::string());
    int key = doc.value("log_key", config.log_key);
    if (key > 0 && key < 256) config.log_key = key;
    config.source = path;
    return true;
}

}  // namespace

LibraryConfig load_library_config(const std::string& config_dir) {
    LibraryConfig config;
    if (!config_dir.empty() && read_config(config_dir + "/tessik.json", config)) return config;
    read_config(library_folder() + "/tessik.json", config);
    return config;
}

}  // namespace tessik
