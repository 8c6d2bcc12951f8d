#pragma once

#include <string>

namespace quayforge {

// Parameter texts of the inter-process calls (one-line JSON, every value a text).
std::string ipc_logout_param(int error_code);
// False when the text cannot be written; `out` then holds what was written so far.
bool ipc_action_param(int type, const std::string& message, std::string& out);

}  // namespace quayforge
