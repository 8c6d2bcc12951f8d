#pragma once

#include <string>
#include <sys/types.h>

// One sqlite3 program kept running with the kernel's extension loaded; scripts go to its
// standard input and run answers when the program has printed everything up to a marker.
class Sqlite3Peer {
public:
    Sqlite3Peer(const std::string& database, const std::string& extension);
    ~Sqlite3Peer();
    // Runs the statements; answers the bytes the program printed for them.
    size_t run(const std::string& script);

private:
    pid_t _pid = -1;
    int _in = -1;
    int _out = -1;
    std::string _pending;
};
