#pragma once

#include <memory>
#include <string>

namespace base {
namespace platform {

// Finds and starts desktop applications for the browser functions. The default reads the
// freedesktop application entries; tests install a recording one.
class BrowserBackend {
public:
    virtual ~BrowserBackend() = default;
    // The installed application of this desktop entry id ("chromium"), or empty.
    virtual std::string find_application(const std::string& id) = 0;
    // Starts it (or brings it forward); true when the request was made.
    virtual bool open_application(const std::string& application) = 0;
};

// The process's backend; set_browser_backend(nullptr) restores the default.
std::shared_ptr<BrowserBackend> browser_backend();
void set_browser_backend(std::shared_ptr<BrowserBackend> backend);

}  // namespace platform
}  // namespace base
