// cumbrel_service: the local bridge web pages call.
//   first argument containing "--target=": remove the path after it and end
//   first argument containing "appstore": app-store edition (its guard is a named socket)
//   otherwise: normal mode, guarded by a per-user named semaphore (exit 1 when taken)
// Settings: <folder>/service.conf, folder from CUMBREL_SERVICE_FOLDER (default
// ~/.config/cumbrel/service); CUMBREL_SERVICE_BASE_PORT / CUMBREL_SERVICE_PORT_COUNT
// (default 10000 / 20); CUMBREL_SERVICE_GUARD names the single-instance semaphore (default
// per user; side-by-side test runs give their own). The per-launch web secret is written to
// <folder>/web_secret.

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "base/bridge_names.h"
#include "startupservice/base/message_loop_manager.h"
#include "startupservice/base/service_log.h"
#include "startupservice/httpsservice/app_store_flag.h"
#include "startupservice/httpsservice/https_service.h"
#include "startupservice/httpsservice/installation_certificate.h"
#include "startupservice/httpsservice/service_handoff.h"
#include "startupservice/httpsservice/service_settings.h"

namespace {

constexpr int kHandoverWaitSeconds = 30;
// The main application reads a request's data file right after the message; a day is ample.
constexpr long kDataFileLifetimeSeconds = 24 * 3600;

std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

void log_callback(LogClass level, const std::string& text) {
    if (level >= 64) std::printf("%s\n", text.c_str());
}

void delete_service(const std::string& argument) {
    auto at = argument.find("--target=");
    std::string path = argument.substr(at + 9);
    if (!path.empty()) service::delete_file(path);
}

// Every client connection takes a descriptor: take all the system grants this process.
void raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int run() {
    raise_open_file_limit();
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    set_internal_log_callback(log_callback);
    base::messageloop::initialize();

    std::string folder = env_or("CUMBREL_SERVICE_FOLDER", service::default_service_folder());
    // The first launch has no folder yet; the secret must not wait for the certificate step.
    if (!service::make_service_folder(folder))
        std::fprintf(stderr, "cumbrel_service: cannot create the folder %s\n", folder.c_str());
    service::ServiceSettings settings = service::ServiceSettings::load(folder);
    settings.web_secret = service::make_web_secret();
    if (settings.web_secret.empty() || !service::publish_web_secret(folder, settings.web_secret))
        settings.web_secret.clear();  // no secret: the guarded commands stay refused
    service::set_current_settings(settings);
    service::prune_data_files(kDataFileLifetimeSeconds);

    service::HttpsService::Options options;
    options.cert_file = folder + "/server_certificate.pem";
    options.key_file = folder + "/server_private_key.pem";
    options.base_port = std::atoi(env_or("CUMBREL_SERVICE_BASE_PORT", "10000").c_str());
    options.port_count = std::atoi(env_or("CUMBREL_SERVICE_PORT_COUNT", "20").c_str());
    options.receive_ipc = true;
    if (!service::ensure_installation_certificate(options.cert_file, options.key_file))
        std::fprintf(stderr, "cumbrel_service: cannot create the certificate in %s\n", folder.c_str());

    {
        service::HttpsService server(options);
        if (server.start() == 0) {
            std::printf("listening %s 127.0.0.1:%d\n", server.tls_mode() ? "https" : "http", server.bound_port());
            std::fflush(stdout);
            std::thread signal_waiter([&server, signals] {
                int received = 0;
                sigwait(&signals, &received);
                server.stop();
            });
            server.wait();
            // Ends the signal waiter if the service stopped for another reason.
            pthread_kill(signal_waiter.native_handle(), SIGTERM);
            signal_waiter.join();
        } else {
            std::fprintf(stderr, "cumbrel_service: no free port\n");
        }
        server.uninitialize();
    }
    base::messageloop::uninitialize();
    set_internal_log_callback(ServiceLogCallback(nullptr));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string first = argc > 1 ? argv[1] : "";
    if (first.find("--target=") != std::string::npos) {
        delete_service(first);
        return 0;
    }
    const bool handover = env_or("CUMBREL_SERVICE_HANDOVER", "") == "1";
    ::unsetenv("CUMBREL_SERVICE_HANDOVER");
    service::set_current_settings(service::ServiceSettings());
    if (first.find("appstore") != std::string::npos) {
        service::AppStoreFlag::instance() = true;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHandoverWaitSeconds);
        while (service::is_mas_process_running()) {
            // A restart waits for the instance that started it to give the name up.
            if (!handover || std::chrono::steady_clock::now() > deadline) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        run();
        return 0;
    }
    // Per user: one user's bridge must not keep another user's from starting.
    const std::string name = base::bridge_guard_name();
    sem_t* guard = ::sem_open(name.c_str(), O_CREAT, 0600, 1);
    if (guard == SEM_FAILED) return 1;
    int taken = -1;
    if (handover) {
        timespec until{};
        ::clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += kHandoverWaitSeconds;
        while ((taken = ::sem_timedwait(guard, &until)) != 0 && errno == EINTR) {
        }
    } else {
        taken = ::sem_trywait(guard);
    }
    if (taken != 0) {
        ::sem_close(guard);
        return 1;
    }
    run();
    ::sem_post(guard);
    ::sem_close(guard);
    return 0;
}
