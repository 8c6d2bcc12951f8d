// cumbrel_service: the local bridge web pages call. Settings come from the environment:
// CUMBREL_SERVICE_FOLDER (certificate and key; default ~/.config/cumbrel/service),
// CUMBREL_SERVICE_BASE_PORT / CUMBREL_SERVICE_PORT_COUNT (default 10000 / 20),
// CUMBREL_SERVICE_TRUSTED_DOMAIN (default tolmera.com).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "startupservice/httpsservice/https_service.h"
#include "startupservice/httpsservice/installation_certificate.h"

namespace {

std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

}  // namespace

int main() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    service::HttpsService::Options options;
    std::string folder = env_or("CUMBREL_SERVICE_FOLDER", service::default_service_folder());
    options.cert_file = folder + "/server_certificate.pem";
    options.key_file = folder + "/server_private_key.pem";
    options.base_port = std::atoi(env_or("CUMBREL_SERVICE_BASE_PORT", "10000").c_str());
    options.port_count = std::atoi(env_or("CUMBREL_SERVICE_PORT_COUNT", "20").c_str());
    options.trusted_domain = env_or("CUMBREL_SERVICE_TRUSTED_DOMAIN", "tolmera.com");
    if (!service::ensure_installation_certificate(options.cert_file, options.key_file))
        std::fprintf(stderr, "cumbrel_service: cannot create the certificate in %s\n", folder.c_str());

    service::HttpsService server(options);
    if (server.start() != 0) {
        std::fprintf(stderr, "cumbrel_service: no free port\n");
        return 0;
    }
    std::printf("listening %s 127.0.0.1:%d\n", server.tls_mode() ? "https" : "http", server.bound_port());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
