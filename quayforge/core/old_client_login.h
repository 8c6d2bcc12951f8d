#pragma once

#include <string>

namespace quayforge {

// Where the previous client's login token pair (TMUSS, STOKEN) comes from. The platform has
// no previous client, so the default source leaves both texts as they are; tests put in
// their own.
using OldClientLoginSource = void (*)(std::string& tmuss, std::string& stoken);
void set_old_client_login_source(OldClientLoginSource source);

// The stored-login value for the host when none is stored: the previous client's tokens,
// enciphered for this machine, stored as "local_info" / "userInfo". False without tokens.
bool adopt_old_client_login(std::string& value);

}  // namespace quayforge
