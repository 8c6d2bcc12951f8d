#include "tests/tessik/swarm.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <libtorrent/hex.hpp>
#include <libtorrent/torrent_info.hpp>

#include "tools/testkit/wait_until.h"

namespace tessiktest {
namespace fs = std::filesystem;

namespace {

std::string require_program(const std::string& name) {
    std::string path = testkit::find_program(name);
    if (path.empty()) throw std::runtime_error(name + " not installed");
    return path;
}

size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

std::string url_escape_hash(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += "%" + hex.substr(i, 2);
    return out;
}

}  // namespace

std::string MadeTorrent::magnet() const { return "magnet:?xt=urn:btih:" + hash + "&dn=" + name; }

void write_pattern_file(const std::string& path, uint64_t size, uint32_t seed) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    uint64_t state = 0x9e3779b97f4a7c15ull ^ seed;
    std::vector<char> block(1 << 16);
    uint64_t left = size;
    while (left > 0) {
        for (size_t i = 0; i < block.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            memcpy(&block[i], &state, 8);
        }
        const auto n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

std::string sha256_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(in.gcount()));
    }
    unsigned char md[32];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    std::string hex;
    char two[3];
    for (unsigned i = 0; i < len; ++i) {
        snprintf(two, sizeof two, "%02x", md[i]);
        hex += two;
    }
    return hex;
}

Swarm::Swarm(std::string root) : _root(std::move(root)) {
    // opentracker drops to nobody: its folders must be readable by others
    chmod(_root.c_str(), 0755);
    fs::create_directories(_root + "/tracker");
    chmod((_root + "/tracker").c_str(), 0755);
    fs::create_directories(data_dir());
    _tracker_port = testkit::free_loopback_port();
}

Swarm::~Swarm() {
    stop_seeder();
    stop_tracker();
}

std::string Swarm::announce_url() const {
    return "http://127.0.0.1:" + std::to_string(_tracker_port) + "/announce";
}

MadeTorrent Swarm::make(const std::string& name, const std::vector<FileLayout>& files, int block_kib) {
    MadeTorrent made;
    made.name = name;
    uint32_t seed = static_cast<uint32_t>(_torrents.size() * 31 + 7);
    for (const auto& f : files) {
        write_pattern_file(data_dir() + "/" + f.path, f.size, seed++);
        made.files.push_back(f);
    }
    made.torrent_path = _root + "/" + name + ".torrent";
    testkit::ChildProcess create({require_program("transmission-create"), "-o", made.torrent_path, "-t",
                                  announce_url(), "-s", std::to_string(block_kib), data_dir() + "/" + name},
                                 _root + "/create.log");
    if (create.wait_exit(std::chrono::seconds(60)) != 0) throw std::runtime_error("transmission-create failed");
    lt::error_code ec;
    lt::torrent_info info(made.torrent_path, ec);
    if (ec) throw std::runtime_error("made torrent unreadable: " + ec.message());
    made.hash = lt::aux::to_hex(info.info_hashes().v1);
    _torrents.push_back(made);
    return made;
}

void Swarm::start_tracker() {
    std::ofstream list(_root + "/tracker/whitelist");
    for (const auto& t : _torrents) list << t.hash << "\n";
    list.close();
    chmod((_root + "/tracker/whitelist").c_str(), 0644);
    const std::string port = std::to_string(_tracker_port);
    _tracker = std::make_unique<testkit::ChildProcess>(
        std::vector<std::string> {require_program("opentracker"), "-i", "127.0.0.1", "-p", port, "-P", port, "-d",
                                  _root + "/tracker", "-w", "whitelist"},
        _root + "/tracker.log");
    if (!testkit::wait_for_port(_tracker_port)) throw std::runtime_error("opentracker did not start");
}

void Swarm::stop_tracker() {
    if (_tracker) _tracker->stop();
    _tracker.reset();
}

void Swarm::start_seeder() {
    const std::string config = _root + "/seeder";
    const std::string watch = config + "/watch";
    fs::create_directories(watch);
    if (_seeder_port == 0) _seeder_port = testkit::free_loopback_port();  // kept across restarts
    const int rpc_port = testkit::free_loopback_port();
    std::ofstream settings(config + "/settings.json");
    settings << "{\n"
             << "\"bind-address-ipv4\": \"127.0.0.1\",\n\"bind-address-ipv6\": \"::1\",\n"
             << "\"dht-enabled\": false,\n\"lpd-enabled\": false,\n\"pex-enabled\": false,\n"
             << "\"port-forwarding-enabled\": false,\n\"utp-enabled\": false,\n"
             << "\"peer-port\": " << _seeder_port << ",\n\"peer-port-random-on-start\": false,\n"
             << "\"rpc-enabled\": true,\n\"rpc-port\": " << rpc_port << ",\n"
             << "\"rpc-bind-address\": \"127.0.0.1\",\n\"rpc-authentication-required\": false,\n"
             << "\"rpc-whitelist-enabled\": false,\n\"rpc-host-whitelist-enabled\": false,\n"
             << "\"download-dir\": \"" << data_dir() << "\",\n"
             << "\"watch-dir\": \"" << watch << "\",\n\"watch-dir-enabled\": true,\n"
             << "\"trash-original-torrent-files\": false,\n"
             << "\"ratio-limit-enabled\": false,\n\"idle-seeding-limit-enabled\": false,\n"
             << "\"speed-limit-up-enabled\": false,\n\"speed-limit-down-enabled\": false,\n"
             << "\"start-added-torrents\": true,\n\"message-level\": 2\n}\n";
    settings.close();
    for (const auto& t : _torrents) {
        fs::copy_file(t.torrent_path, watch + "/" + t.name + ".torrent", fs::copy_options::overwrite_existing);
    }
    _seeder = std::make_unique<testkit::ChildProcess>(
        std::vector<std::string> {require_program("transmission-daemon"), "-f", "-g", config},
        _root + "/seeder.log");
    if (!testkit::wait_for_port(_seeder_port, std::chrono::seconds(60))) throw std::runtime_error("seeder did not start");
    for (const auto& t : _torrents) {
        if (!testkit::wait_until([&] { return scrape_complete(t.hash) >= 1; }, std::chrono::seconds(60),
                                 std::chrono::milliseconds(100)))
            throw std::runtime_error("seeder never announced " + t.hash);
    }
}

void Swarm::stop_seeder() {
    if (_seeder) _seeder->stop();
    _seeder.reset();
}

int Swarm::scrape_complete(const std::string& hash) const {
    CURL* curl = curl_easy_init();
    if (!curl) return -1;
    const std::string url =
        "http://127.0.0.1:" + std::to_string(_tracker_port) + "/scrape?info_hash=" + url_escape_hash(hash);
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) return -1;
    const auto at = body.find("8:completei");
    if (at == std::string::npos) return 0;
    return atoi(body.c_str() + at + 11);
}

}  // namespace tessiktest
