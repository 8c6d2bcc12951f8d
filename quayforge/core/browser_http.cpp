// Proxy exports: the host's proxy reaches every component that opens connections itself.
#include "base/http/http_engine.h"
#include "base/internal_log.h"
#include "base/util/host_text.h"
#include "quayforge/core/quayforge.h"

extern "C" {

char* quayforge_get_proxy(int* type, int* port, int* length) {
    if (!BASE_CHECK(type != nullptr) || !BASE_CHECK(port != nullptr) || !BASE_CHECK(length != nullptr)) {
        return nullptr;
    }
    auto engine = utility::get_http_engine();
    if (!BASE_CHECK(engine)) return nullptr;
    int32_t kind = 0, number = 0;
    std::string host, user, password;
    (void)engine->get_proxy(kind, host, number, user, password);
    *type = kind;
    *port = number;
    char* buffer = nullptr;
    int32_t size = 0;
    if (base::util::string_cpy(host, &buffer, &size) != 0) buffer = nullptr;
    *length = buffer ? size : 0;
    return buffer;
}

int quayforge_set_proxy(int type, const char* host, int port, const char* user, const char* password) {
    // User and password stay out of the log.
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "Enter quayforge_set_proxy, params: {type: %d; host: %s, port: %d}", type,
                 host ? host : "null", port);
    if (!BASE_CHECK(host != nullptr && user != nullptr && password != nullptr && type >= 0 && type <= 4)) return 7;
    if (!BASE_CHECK(type != 4)) return 1;
    auto engine = utility::get_http_engine();
    if (!BASE_CHECK(engine)) return 5;
    const BrowserCode code = engine->set_proxy(type, host, port, user, password);
    if (!BASE_CHECK(code == 0)) return code;
    // The push channel is told next; it is not part of this build, which answers as for a
    // missing push channel. The engine keeps the new proxy.
    BASE_CHECK(false);
    return 5;
}

}  // extern "C"
