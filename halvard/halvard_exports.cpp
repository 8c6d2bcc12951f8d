// The flat interface: thin wrappers that find the process-wide object, call one method
// and keep every exception inside the library.
#include "halvard/halvard.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

#include "halvard/src/halvard.h"

namespace {

void print_error(const char* function, int line, const char* prefix, const char* what) {
    std::cerr << "[HALVARD] " << function << ":" << line << "  " << prefix << what << std::endl;
}

template <typename Encrypt>
char* encrypt_guarded(const char* function, int line, const char* prefix, Encrypt&& encrypt) {
    try {
        return encrypt(halvard::Halvard::instance()).release();
    } catch (const std::exception& e) {
        print_error(function, line, prefix, e.what());
    } catch (...) {
        print_error(function, line, prefix, "unknown error");
    }
    return nullptr;
}

}  // namespace

extern "C" {

int halvard_init(void) {
    try {
        return halvard::Halvard::instance().init();
    } catch (...) {
        return 1;
    }
}

int halvard_uninit(void) {
    try {
        return halvard::Halvard::instance().uninit();
    } catch (...) {
        return -1;
    }
}

char* halvard_encrypt_cookie(const char* cookie) {
    return encrypt_guarded("encrypt_cookie", 144, "encrypt string error: ", [&](halvard::Halvard& h) {
        return h.encrypt_cookie(cookie ? cookie : "");
    });
}

char* halvard_encrypt_uri(const char* uri, const char* cookie) {
    return encrypt_guarded("encrypt_uri", 183, "encrypt uri error: ", [&](halvard::Halvard& h) {
        return h.encrypt_uri(uri ? uri : "", cookie ? cookie : "");
    });
}

const char* halvard_version(void) {
    return halvard::Halvard::version();
}

void halvard_free(char* text) {
    std::free(text);
}

}  // extern "C"
