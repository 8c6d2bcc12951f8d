#pragma once

#include <cstdint>
#include <string>

namespace base {
namespace util {

// Hands a text to the host: a new[] zero-terminated copy in *buffer and its length in
// *length; the host frees it with the kernel's free export. An empty text sets only the
// length to 0. 7 when a place for the result is missing.
int string_cpy(std::string text, char** buffer, int32_t* length);

// No version check runs on this platform.
void check_app_version();

// The signed query with which the host exchanges a login ticket; empty when a text is
// empty or no signing key is configured ("pass_key" of section "application").
std::string get_login_auth_param(const std::string& login_token, const std::string& ticket);

}  // namespace util
}  // namespace base
