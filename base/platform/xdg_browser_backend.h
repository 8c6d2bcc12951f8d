#pragma once

#include "base/platform/browser_backend.h"

namespace base {
namespace platform {

// Applications are desktop entries "<id>.desktop" in $XDG_DATA_HOME/applications, then in
// the applications folders of $XDG_DATA_DIRS; one is started with its entry's program line.
class XdgBrowserBackend : public BrowserBackend {
public:
    std::string find_application(const std::string& id) override;
    bool open_application(const std::string& application) override;
};

}  // namespace platform
}  // namespace base
