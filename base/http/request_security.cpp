#include "base/http/request_security.h"

namespace base {
namespace util {

// The kernel has no request-security adapter in this tree yet: the missing-adapter answers.
std::string halvard_encrypt_uri(const std::string&, const std::string&) {
    return std::string();
}

bool enable_remove_plain_cookie_data() {
    return false;
}

}  // namespace util
}  // namespace base
