#pragma once

#include <string>

#include "base/browser_code.h"

namespace tolmera {
namespace workspace {
namespace utility {

// The personal space's workspace folder on the server.
constexpr const char* kWorkspaceRoot = "/_zdx_.workspace";

bool is_workspace_root_dir(const std::string& server_path);
bool is_workspace_file(const std::string& server_path);
// The per-user setting; answers the settings read's code.
BrowserCode is_workspace_used(bool& used);
// Asks the personal sync engine; always 0, the flag untouched without the engine.
BrowserCode is_workspace_used_all_thread(bool& used);

}  // namespace utility
}  // namespace workspace
}  // namespace tolmera
