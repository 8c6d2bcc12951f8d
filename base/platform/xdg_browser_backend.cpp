#include "base/platform/xdg_browser_backend.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "base/platform/platform_open.h"
#include "base/platform/program_runner.h"

namespace base {
namespace platform {
namespace {

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::vector<std::string> application_folders() {
    std::vector<std::string> folders;
    std::string data_home = env_text("XDG_DATA_HOME");
    if (data_home.empty() || data_home[0] != '/') {
        const std::string home = env_text("HOME");
        data_home = home.empty() ? std::string() : home + "/.local/share";
    }
    if (!data_home.empty()) {
        folders.push_back(data_home + "/applications");
    }
    std::string dirs = env_text("XDG_DATA_DIRS");
    if (dirs.empty()) {
        dirs = "/usr/local/share:/usr/share";
    }
    std::istringstream list(dirs);
    for (std::string dir; std::getline(list, dir, ':');) {
        if (!dir.empty() && dir[0] == '/') {
            folders.push_back(dir + "/applications");
        }
    }
    return folders;
}

std::mutex g_mutex;
std::shared_ptr<BrowserBackend> g_backend;

}  // namespace

std::string XdgBrowserBackend::find_application(const std::string& id) {
    if (id.empty() || id.find('/') != std::string::npos) {
        return std::string();
    }
    for (const std::string& folder : application_folders()) {
        const std::string entry = folder + "/" + id + ".desktop";
        if (::access(entry.c_str(), R_OK) == 0 && !desktop_entry_command(entry, std::string()).empty()) {
            return entry;
        }
    }
    return std::string();
}

bool XdgBrowserBackend::open_application(const std::string& application) {
    std::vector<std::string> command;
    // Started without a file or address: the placeholders stay empty.
    for (std::string& word : desktop_entry_command(application, std::string())) {
        if (!word.empty()) {
            command.push_back(std::move(word));
        }
    }
    return !command.empty() && start_program(command);
}

std::shared_ptr<BrowserBackend> browser_backend() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_backend) {
        g_backend = std::make_shared<XdgBrowserBackend>();
    }
    return g_backend;
}

void set_browser_backend(std::shared_ptr<BrowserBackend> backend) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_backend = std::move(backend);
}

}  // namespace platform
}  // namespace base
