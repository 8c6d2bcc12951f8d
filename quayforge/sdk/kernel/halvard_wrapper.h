#pragma once

#include <string>

#include "base/browser_code.h"

namespace sdk {

// The request-security library's exports, looked up by name in the library manager at every
// call. Texts the library allocates are copied and given back at once.
class HalvardWrapper {
public:
    // 0 when the library answers 0; 1 (logged) for any other answer; 5 without the library.
    static BrowserCode dl_halvard_init();
    static BrowserCode dl_halvard_uninit();
    // The encrypted text, or "" when the library gives none or is missing.
    static std::string dl_halvard_encrypt_uri(const std::string& uri, const std::string& cookie);
    static std::string dl_halvard_encrypt_cookie(const std::string& cookie);
    static void dl_halvard_free(char* text);
    static std::string dl_halvard_version();
};

}  // namespace sdk
