#include "bench/quayforge_filelist/sqlite3_peer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace {

constexpr const char* kMarker = "--end-of-round--";

void write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) throw std::runtime_error("sqlite3 program closed its input");
        done += static_cast<size_t>(n);
    }
}

}  // namespace

Sqlite3Peer::Sqlite3Peer(const std::string& database, const std::string& extension) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe");
    _pid = fork();
    if (_pid == 0) {
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        close(to_child[1]);
        close(from_child[0]);
        execlp("sqlite3", "sqlite3", "-batch", database.c_str(), nullptr);
        _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    _in = to_child[1];
    _out = from_child[0];
    run(".load " + extension + "\n");
}

Sqlite3Peer::~Sqlite3Peer() {
    if (_in >= 0) close(_in);
    if (_out >= 0) close(_out);
    if (_pid > 0) {
        kill(_pid, SIGTERM);
        waitpid(_pid, nullptr, 0);
    }
}

size_t Sqlite3Peer::run(const std::string& script) {
    write_all(_in, script + "\nSELECT '" + kMarker + "';\n");
    size_t bytes = 0;
    char buffer[65536];
    const std::string marker = std::string(kMarker) + "\n";
    for (;;) {
        const ssize_t n = read(_out, buffer, sizeof(buffer));
        if (n <= 0) throw std::runtime_error("sqlite3 program ended");
        bytes += static_cast<size_t>(n);
        _pending.append(buffer, static_cast<size_t>(n));
        if (_pending.size() >= marker.size() &&
            _pending.compare(_pending.size() - marker.size(), marker.size(), marker) == 0) {
            _pending.clear();
            return bytes;
        }
        if (_pending.size() > marker.size()) _pending.erase(0, _pending.size() - marker.size());
    }
}
