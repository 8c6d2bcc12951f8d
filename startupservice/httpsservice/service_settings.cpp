#include "startupservice/httpsservice/service_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <openssl/rand.h>

#include "base/bridge_names.h"
#include "base/platform/app_folders.h"

namespace service {

namespace {

std::mutex g_mutex;
std::shared_ptr<const ServiceSettings> g_settings = std::make_shared<ServiceSettings>();

std::string trim(const std::string& text) {
    auto b = text.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    auto e = text.find_last_not_of(" \t\r");
    return text.substr(b, e - b + 1);
}

}  // namespace

bool ServiceSettings::parse_line(const std::string& raw) {
    std::string line = trim(raw);
    if (line.empty() || line[0] == '#') return true;
    auto eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    if (key == "trusted_domain") {
        trusted_domain = value;
    } else if (key == "web_origins") {
        web_origins.clear();
        std::size_t start = 0;
        while (start <= value.size()) {
            auto comma = value.find(',', start);
            std::string origin = trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (!origin.empty()) web_origins.push_back(origin);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    } else if (key == "start_info_key") {
        start_info_key = value;
    } else if (key == "share_list_key") {
        share_list_key = value;
    } else if (key == "kernel_queue") {
        kernel_queue = value;
    } else if (key == "service_queue") {
        service_queue = value;
    } else if (key == "certificate_check_ms") {
        char* end = nullptr;
        long ms = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || ms < 1 || ms > 86400000L) return false;
        certificate_check_ms = static_cast<int>(ms);
    } else {
        return false;
    }
    return true;
}

ServiceSettings ServiceSettings::load(const std::string& folder) {
    ServiceSettings s;
    s.folder = folder;
    std::ifstream in(folder + "/service.conf");
    for (std::string line; std::getline(in, line);) (void)s.parse_line(line);
    return s;
}

std::string ServiceSettings::kernel_queue_name() const {
    return kernel_queue.empty() ? base::kernel_queue_name() : kernel_queue;
}

std::string ServiceSettings::service_queue_name() const {
    return service_queue.empty() ? base::bridge_queue_name() : service_queue;
}

std::string ServiceSettings::mach_dir() const {
    if (!mach_folder.empty()) return mach_folder;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run == '/')
        return std::string(run) + "/cumbrel-mach";
    return "/tmp/cumbrel-mach-" + std::to_string(::geteuid());
}

std::string ServiceSettings::tmp_dir() const {
    return temp_folder.empty() ? base::platform::get_app_tmp_dir() : temp_folder;
}

std::shared_ptr<const ServiceSettings> current_settings() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_settings;
}

void set_current_settings(ServiceSettings settings) {
    auto fresh = std::make_shared<const ServiceSettings>(std::move(settings));
    std::lock_guard<std::mutex> lock(g_mutex);
    g_settings = fresh;
}

std::string make_web_secret() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return std::string();
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

bool publish_web_secret(const std::string& folder, const std::string& secret) {
    std::string tmp = folder + "/web_secret.tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size()) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), (folder + "/web_secret").c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace service
