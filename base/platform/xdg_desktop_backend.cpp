#include "base/platform/xdg_desktop_backend.h"

#include <sys/wait.h>

#include <mutex>
#include <set>

#include "base/platform/program_runner.h"

namespace base {
namespace platform {

namespace {

std::mutex g_backend_mutex;
std::shared_ptr<DesktopBackend> g_backend;

std::string parent_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::shared_ptr<DesktopBackend> desktop_backend() {
    std::lock_guard<std::mutex> lock(g_backend_mutex);
    if (!g_backend) {
        g_backend = std::make_shared<XdgDesktopBackend>();
    }
    return g_backend;
}

void set_desktop_backend(std::shared_ptr<DesktopBackend> backend) {
    std::lock_guard<std::mutex> lock(g_backend_mutex);
    g_backend = std::move(backend);
}

bool XdgDesktopBackend::reveal(const std::vector<std::string>& paths) {
    std::set<std::string> folders;
    for (const auto& path : paths) {
        folders.insert(parent_of(path));
    }
    bool any = false;
    for (const auto& folder : folders) {
        any = start_program({"xdg-open", folder}) || any;
    }
    return any;
}

bool XdgDesktopBackend::open_with(const std::string&, const std::vector<std::string>& command) {
    return !command.empty() && start_program(command);
}

bool XdgDesktopBackend::set_folder_icon(const std::string& folder, const std::string& icon_file) {
    const int status = icon_file.empty()
                           ? run_program({"gio", "set", "-t", "unset", folder, "metadata::custom-icon"})
                           : run_program({"gio", "set", folder, "metadata::custom-icon", "file://" + icon_file});
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool XdgDesktopBackend::print_image(const std::string& path, bool landscape) {
    const int status = run_program({"lp", "-o", landscape ? "orientation-requested=4" : "orientation-requested=3", "-o",
                                    "fit-to-page", "--", path});
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
}  // namespace base
