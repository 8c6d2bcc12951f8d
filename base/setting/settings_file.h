#pragma once

#include <string>

namespace base {
namespace setting {

// File access shared by the settings managers.
class SettingsFile {
public:
    // The whole file; false with a reason when it cannot be opened or read. Removes the
    // temporaries that killed saves left in its folder first.
    static bool read(const std::string& path, std::string& content, std::string& error);
    // Writes a sibling temporary file, flushes it to disk and renames it over path, so a crash
    // leaves either the old or the new content, never a truncated file.
    static bool replace(const std::string& path, const std::string& content, std::string& error);
    // Creates an empty file when none exists; false when that fails.
    static bool create_empty(const std::string& path, std::string& error);
    // Joins folder (one trailing "/" dropped) and name with "/".
    static std::string join(const std::string& folder, const std::string& name);
};

}  // namespace setting
}  // namespace base
