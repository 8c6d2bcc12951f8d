// The bridge's HTTPS service in a process of its own for load runs: the main application's
// queue is drained by a thread standing in for it, and a second passes on the repeat rule's
// clock between calls, so every request gets its command's real answer.
//   bridge_bench_server <folder with server_certificate.pem, server_private_key.pem> <port> <secret> [io threads]
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>

#include "startupservice/httpsservice/https_service.h"
#include "startupservice/httpsservice/service_settings.h"

namespace bip = boost::interprocess;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s folder port secret [io threads]\n", argv[0]);
        return 2;
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const std::string folder = argv[1];
    const std::string queue = "cumbrel_bench_kernel_" + std::to_string(::getpid());
    service::ServiceSettings settings;
    settings.folder = folder;
    settings.trusted_domain = "tolmera.com";
    settings.web_origins = {"https://www.tolmera.com"};
    settings.web_secret = argv[3];
    settings.kernel_queue = queue;
    settings.main_app_path = "/proc/self/exe";
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) settings.main_app_path.assign(self, static_cast<std::size_t>(n));  // counts as running
    settings.temp_folder = folder + "/tmp";
    service::set_current_settings(settings);

    bip::message_queue::remove(queue.c_str());
    bip::message_queue kernel(bip::create_only, queue.c_str(), 20, 1048576, bip::permissions(0600));
    std::atomic<bool> done{false};
    std::thread main_app([&] {
        std::string buffer(1048576, '\0');
        while (!done.load()) {
            bip::message_queue::size_type size = 0;
            unsigned int priority = 0;
            kernel.timed_receive(&buffer[0], buffer.size(), size, priority,
                                 boost::posix_time::microsec_clock::universal_time() +
                                     boost::posix_time::milliseconds(200));
        }
    });

    service::HttpsService::Options o;
    o.base_port = std::atoi(argv[2]);
    o.port_count = 1;
    o.cert_file = folder + "/server_certificate.pem";
    o.key_file = folder + "/server_private_key.pem";
    if (argc > 4) o.io_threads = std::atoi(argv[4]);
    std::atomic<long long> now{100000};
    o.clock = [&now] { return now += 1000; };
    service::HttpsService server(o);
    if (server.start() != 0) {
        std::fprintf(stderr, "bridge_bench_server: cannot serve on %s\n", argv[2]);
        return 1;
    }
    std::printf("listening https 127.0.0.1:%d\n", server.bound_port());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server.uninitialize();
    done = true;
    main_app.join();
    bip::message_queue::remove(queue.c_str());
    return 0;
}
