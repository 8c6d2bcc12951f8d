#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/testkit/child_process.h"

namespace tessiktest {

// Content of one file made for a torrent: its path below the data folder and its length.
struct FileLayout {
    std::string path;
    uint64_t size;
};

struct MadeTorrent {
    std::string torrent_path;
    std::string hash;   // lowercase hexadecimal info-hash
    std::string name;
    std::vector<FileLayout> files;  // paths relative to the data folder
    std::string magnet() const;
};

// A small swarm on loopback: opentracker and a transmission-daemon seeding data made here.
// Everything lives below `root`; the servers stop when the object goes.
class Swarm {
public:
    explicit Swarm(std::string root);
    ~Swarm();

    // Writes deterministic data and makes a torrent of it with transmission-create.
    MadeTorrent make(const std::string& name, const std::vector<FileLayout>& files, int block_kib = 256);
    void start_tracker();
    void stop_tracker();
    // Seeds every torrent made so far; answers once the tracker lists the seeder for each.
    void start_seeder();
    void stop_seeder();

    std::string announce_url() const;
    std::string data_dir() const { return _root + "/seed-data"; }
    const std::string& root() const { return _root; }
    int tracker_port() const { return _tracker_port; }

    // Number of complete peers the tracker reports for a torrent, or -1.
    int scrape_complete(const std::string& hash) const;

private:
    std::string _root;
    int _tracker_port = 0;
    int _seeder_port = 0;
    std::vector<MadeTorrent> _torrents;
    std::unique_ptr<testkit::ChildProcess> _tracker;
    std::unique_ptr<testkit::ChildProcess> _seeder;
};

// SHA-256 of a file as lowercase hexadecimal; empty when unreadable.
std::string sha256_file(const std::string& path);
// Deterministic content byte generator shared by the data writer.
void write_pattern_file(const std::string& path, uint64_t size, uint32_t seed);

}  // namespace tessiktest
