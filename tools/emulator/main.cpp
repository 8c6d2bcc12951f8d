// service_emulator: runs the service emulator until SIGTERM or SIGINT.
//   service_emulator [--port N] [--data DIR] [--plain] [--info FILE] [--no-default-users]
// Prints "service_emulator listening on <root>" once it accepts connections; --info writes the
// admin state (root, CA file, accounts with their login texts) as JSON to FILE.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/emulator/service_emulator.h"

int main(int argc, char** argv) {
    emulator::EmulatorOptions options;
    std::string info_file;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--port") options.port = std::atoi(next().c_str());
        else if (arg == "--data") options.data_folder = next();
        else if (arg == "--plain") options.tls = false;
        else if (arg == "--info") info_file = next();
        else if (arg == "--no-default-users") options.default_users = false;
        else {
            std::fprintf(stderr, "usage: %s [--port N] [--data DIR] [--plain] [--info FILE] [--no-default-users]\n",
                         argv[0]);
            return 2;
        }
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every thread inherits the mask

    emulator::ServiceEmulator service(options);
    service.start();
    if (!info_file.empty()) {
        nlohmann::json users = nlohmann::json::array();
        for (const auto& u : service.users().all()) users.push_back(u.to_json());
        nlohmann::json info = {{"root", service.root()},
                               {"port", service.port()},
                               {"ca_cert", service.certificates().ca_cert},
                               {"data_folder", service.data_folder()},
                               {"users", users}};
        std::ofstream(info_file + ".tmp") << info.dump(2) << "\n";
        std::rename((info_file + ".tmp").c_str(), info_file.c_str());
    }
    std::printf("service_emulator listening on %s\n", service.root().c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&signals, &sig);
    service.stop();
    return 0;
}
