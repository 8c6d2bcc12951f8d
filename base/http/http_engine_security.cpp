// Cookie protection through the host's request-signing functions (a sync engine's own
// instance of the engine; the kernel's signs through its request-security service).
#include <cstring>

#include "base/http/http_engine.h"
#include "base/internal_log.h"

namespace base {
namespace http {

BrowserCode HttpEngine::set_http_sec_fcn(SignFcn sign, ReleaseFcn release, RemoveCookieFcn remove) {
    if (!BASE_CHECK(sign != nullptr && release != nullptr && remove != nullptr)) {
        return 1;
    }
    boost::mutex::scoped_lock lock(_sec_lock);
    _sign_fcn = sign;
    _release_fcn = release;
    _remove_cookie_fcn = remove;
    return 0;
}

std::string HttpEngine::encrypt_uri(const std::string& uri, const std::string& cookies) {
    SignFcn sign = nullptr;
    ReleaseFcn release = nullptr;
    {
        boost::mutex::scoped_lock lock(_sec_lock);
        sign = _sign_fcn;
        release = _release_fcn;
    }
    if (!BASE_CHECK(sign != nullptr && release != nullptr)) {
        return std::string();
    }
    char* text = nullptr;
    int length = 0;
    const int code = sign(uri.c_str(), cookies.c_str(), &text, &length);
    std::string signed_text;
    if (code == 0 && text != nullptr && length > 0) {
        signed_text.assign(text, ::strnlen(text, static_cast<std::size_t>(length)));
    }
    // Whatever the host handed out goes back to it, also with a failure code.
    if (text != nullptr) {
        release(text);
    }
    return signed_text;
}

std::int32_t HttpEngine::check_enable_remove_cookie_fcn() {
    RemoveCookieFcn remove = nullptr;
    {
        boost::mutex::scoped_lock lock(_sec_lock);
        remove = _remove_cookie_fcn;
    }
    if (!BASE_CHECK(remove != nullptr)) {
        return 0;
    }
    return remove();
}

}  // namespace http
}  // namespace base
