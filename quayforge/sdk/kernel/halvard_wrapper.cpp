#include "quayforge/sdk/kernel/halvard_wrapper.h"

#include "base/internal_log.h"
#include "base/platform/platform_library.h"
#include "base/qlm/library_function.h"

namespace sdk {
namespace {

using IntFunction = int (*)();
using EncryptUriFunction = char* (*)(const char*, const char*);
using EncryptCookieFunction = char* (*)(const char*);
using FreeFunction = void (*)(char*);
using VersionFunction = const char* (*)();

// The function, or null; a missing library manager is a fault of the caller's timing.
base::qlm::LibraryFunction find(const char* name) {
    base::qlm::LibraryFunction found = base::qlm::find_library_function(base::platform::kLibraryHalvard, name);
    BASE_CHECK(found.manager);
    return found;
}

BrowserCode call_code(const char* name, const char* failure) {
    const base::qlm::LibraryFunction function = find(name);
    if (!function) return 5;
    const int code = function.as<IntFunction>()();
    if (code == 0) return 0;
    internal_log(LOG_ERROR, BASE_LOG_TAGS, failure, code);
    return 1;
}

// Copies the library's text and gives it back.
std::string take_text(char* text) {
    if (text == nullptr) return std::string();
    std::string copy(text);
    HalvardWrapper::dl_halvard_free(text);
    return copy;
}

}  // namespace

BrowserCode HalvardWrapper::dl_halvard_init() {
    return call_code("halvard_init", "Failed to HalvardWrapper::dl_halvard_init, error: %d");
}

BrowserCode HalvardWrapper::dl_halvard_uninit() {
    return call_code("halvard_uninit", "Failed to HalvardWrapper::dl_halvard_uninit, error: %d");
}

std::string HalvardWrapper::dl_halvard_encrypt_uri(const std::string& uri, const std::string& cookie) {
    const base::qlm::LibraryFunction function = find("halvard_encrypt_uri");
    if (!function) return std::string();
    return take_text(function.as<EncryptUriFunction>()(uri.c_str(), cookie.c_str()));
}

std::string HalvardWrapper::dl_halvard_encrypt_cookie(const std::string& cookie) {
    const base::qlm::LibraryFunction function = find("halvard_encrypt_cookie");
    if (!function) return std::string();
    return take_text(function.as<EncryptCookieFunction>()(cookie.c_str()));
}

void HalvardWrapper::dl_halvard_free(char* text) {
    const base::qlm::LibraryFunction function = find("halvard_free");
    if (!function) return;
    function.as<FreeFunction>()(text);
}

std::string HalvardWrapper::dl_halvard_version() {
    const base::qlm::LibraryFunction function = find("halvard_version");
    if (!function) return std::string();
    const char* version = function.as<VersionFunction>()();
    return version == nullptr ? std::string() : std::string(version);
}

}  // namespace sdk
