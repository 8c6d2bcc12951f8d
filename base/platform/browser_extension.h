#pragma once

#include <string>

namespace base {
namespace platform {

// Browser kinds: only Chrome is served; every kind but 2 counts as Chrome for the extension.
enum EBrowserType : int {
    kBrowserTypeNone = 0,
    kBrowserTypeChrome = 1,
    kBrowserTypeOther = 2,
};

enum EBrowserExtensionStatus : int {
    kExtensionNoBrowser = 0,    // no profile folder, or a kind that is not served
    kExtensionNotInstalled = 1,
    kExtensionInstalled = 2,
};

// Kind 1 starts Chrome, else Chromium, when one is installed.
void open_browser(EBrowserType type);
void get_extension_status(EBrowserType type, EBrowserExtensionStatus& status);
// Copies the extension's description file and package from the resource folder into the
// browser's external-extension folder; true when both were copied.
bool install_browser_extension(EBrowserType type);
// The same from another resource folder (ends in "/").
bool install_browser_extension(EBrowserType type, const std::string& resource_folder);

// The browser's profile and external-extension folders; empty without a home folder.
std::string browser_profile_dir();
std::string browser_external_extension_dir();

}  // namespace platform
}  // namespace base
