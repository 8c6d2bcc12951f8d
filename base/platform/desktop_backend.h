#pragma once

#include <memory>
#include <string>
#include <vector>

namespace base {
namespace platform {

// The desktop services the file functions hand their work to. The default runs the
// freedesktop tools with argument vectors; tests install a recording one.
class DesktopBackend {
public:
    virtual ~DesktopBackend() = default;
    // Shows the file manager with these files' folders; true when the request was made.
    virtual bool reveal(const std::vector<std::string>& paths) = 0;
    // Starts the program line of a desktop entry for one file; true when it started.
    virtual bool open_with(const std::string& file, const std::vector<std::string>& command) = 0;
    // Sets (icon file) or clears (empty) a folder's custom icon; true when the file manager
    // took it.
    virtual bool set_folder_icon(const std::string& folder, const std::string& icon_file) = 0;
    // Hands one image to the print system, scaled to the printable area; true when queued.
    virtual bool print_image(const std::string& path, bool landscape) = 0;
};

// The process's backend; set_desktop_backend(nullptr) restores the default.
std::shared_ptr<DesktopBackend> desktop_backend();
void set_desktop_backend(std::shared_ptr<DesktopBackend> backend);

}  // namespace platform
}  // namespace base
