#pragma once

#include <string>
#include <vector>

namespace quayforge {

// Host suffixes whose Set-Cookie answers the HTTP engine keeps: the service's two cookie
// domains and the host of every service root of section "url" (which a test points at a
// loopback emulator).
std::vector<std::string> service_cookie_hosts();
// Hands them to the HTTP engine's cookie cache; nothing without a running engine.
void configure_http_engine();

}  // namespace quayforge
