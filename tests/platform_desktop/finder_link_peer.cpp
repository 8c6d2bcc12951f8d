// A test extension process on the far side of the Finder link. Modes:
//   listen STORE NOTIFY SUITE OUT NAME...   keeps a heartbeat, records "name|path|status" lines
//   send STORE NOTIFY SUITE NAME PATH STATUS [NAME PATH STATUS]...   posts events with payloads
//   send-as UID NOTIFY NAME PATH STATUS     posts one event to every socket after dropping to UID
#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/findersync_link/darwin_notify_center.h"
#include "platform/findersync_link/shared_defaults.h"

using findersync_link::DarwinNotifyCenter;
using findersync_link::Payload;
using findersync_link::SharedDefaults;

namespace {

std::atomic<bool> g_stop{false};

void on_term(int) { g_stop = true; }

int listen_mode(int argc, char** argv) {
    auto suite = SharedDefaults::open(argv[2], argv[4]);
    if (!suite) {
        return 4;
    }
    DarwinNotifyCenter center(argv[3]);
    const std::string out_path = argv[5];
    std::mutex out_mutex;
    int owner = 0;
    for (int i = 6; i < argc; ++i) {
        center.add_observer(&owner, argv[i], [&](const findersync_link::Notification& note) {
            std::lock_guard<std::mutex> lock(out_mutex);
            FILE* out = std::fopen(out_path.c_str(), "a");
            if (out == nullptr) {
                return;
            }
            const auto path = note.payload.find("path");
            const auto status = note.payload.find("status");
            std::fprintf(out, "%s|%s|%s\n", note.name.c_str(), path == note.payload.end() ? "" : path->second.c_str(),
                         status == note.payload.end() ? "" : status->second.c_str());
            std::fclose(out);
        });
    }
    bool announced = false;
    while (!g_stop) {
        suite->set("heart_beat", std::to_string(static_cast<long long>(std::time(nullptr))));
        if (!announced) {
            suite->set("peer_ready", "1");
            announced = true;
        }
        for (int i = 0; i < 20 && !g_stop; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    center.remove_observers(&owner);
    return 0;
}

int send_mode(int argc, char** argv) {
    auto suite = SharedDefaults::open(argv[2], argv[4]);
    if (!suite) {
        return 4;
    }
    DarwinNotifyCenter center(argv[3]);
    for (int i = 5; i + 2 < argc; i += 3) {
        Payload payload = {{"path", argv[i + 1]}, {"status", argv[i + 2]}};
        suite->set("path", argv[i + 1]);
        suite->set("status", argv[i + 2]);
        if (center.post(argv[i], &payload) <= 0) {
            return 5;
        }
    }
    return 0;
}

// Connects while still privileged, then drops to the given user: the datagrams then carry
// that user's credentials.
int send_as_mode(char** argv) {
    const uid_t uid = static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10));
    const std::string folder = argv[3];
    std::vector<int> sockets;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return 4;
    }
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() < 6 || name.compare(name.size() - 5, 5, ".sock") != 0) {
            continue;
        }
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = folder + "/" + name;
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
            sockets.push_back(fd);
        }
    }
    ::closedir(dir);
    if (sockets.empty() || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
        return 5;
    }
    Payload payload = {{"path", argv[5]}, {"status", argv[6]}};
    const std::string datagram = DarwinNotifyCenter::encode(argv[4], &payload);
    for (int fd : sockets) {
        if (::send(fd, datagram.data(), datagram.size(), 0) != static_cast<ssize_t>(datagram.size())) {
            return 6;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGTERM, on_term);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "listen" && argc >= 7) {
        return listen_mode(argc, argv);
    }
    if (mode == "send" && argc >= 8) {
        return send_mode(argc, argv);
    }
    if (mode == "send-as" && argc == 7) {
        return send_as_mode(argv);
    }
    std::fprintf(stderr, "usage: finder_link_peer listen|send|send-as ...\n");
    return 2;
}
