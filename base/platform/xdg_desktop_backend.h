#pragma once

#include "base/platform/desktop_backend.h"

namespace base {
namespace platform {

// xdg-open for folders, the desktop entry's own program line for opening, and GIO file
// metadata ("metadata::custom-icon") for folder icons, the CUPS lp tool for printing.
class XdgDesktopBackend : public DesktopBackend {
public:
    bool reveal(const std::vector<std::string>& paths) override;
    bool open_with(const std::string& file, const std::vector<std::string>& command) override;
    bool set_folder_icon(const std::string& folder, const std::string& icon_file) override;
    bool print_image(const std::string& path, bool landscape) override;
};

}  // namespace platform
}  // namespace base
