#include "tests/merrowsdk_http/engine_host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "base/platform/platform_library.h"

namespace merrow_http_test {

void trust_ca(const std::string& ca_file) {
    const std::string folder = std::filesystem::absolute(base::platform::get_res_file_path()).string();
    std::filesystem::create_directories(folder);
    std::ifstream in(ca_file);
    std::stringstream pem;
    pem << in.rdbuf();
    const int lock = ::open((folder + "/cacert.lock").c_str(), O_CREAT | O_RDWR, 0600);
    ::flock(lock, LOCK_EX);
    std::ofstream(folder + "/cacert.pem", std::ios::app) << pem.str();
    ::flock(lock, LOCK_UN);
    ::close(lock);
}

namespace {
std::mutex g_settings_mutex;
std::map<std::string, std::string> g_settings;
}  // namespace

void set_host_setting(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    g_settings[key] = value;
}

void clear_host_settings() {
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    g_settings.clear();
}

bool get_host_setting(bool personal, std::string section, std::string key, std::string& value) {
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    const auto found = g_settings.find((personal ? "p:" : "a:") + section + "/" + key);
    if (found != g_settings.end()) value = found->second;
    return true;
}

bool put_host_setting(bool, std::string, std::string, std::string) { return true; }

bool commit_host_settings(bool) { return true; }

}  // namespace merrow_http_test
