// The download rate the library holds under its speed limit, against libtorrent driven
// directly (python3-libtorrent) with the same limit, same seeder, same run; both measured
// from the first MiB to the finish. Alternated rounds, medians.
// Usage: tessik_speed_limit_bench [limit kB/s, default 2000] [MiB, default 24] [rounds, default 3]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessik/src/core/tessik.h"
#include "tests/tessik/swarm.h"
#include "tests/tessik/tessik_home.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Bytes a second from the first MiB to the finish.
double run_tessik(tessiktest::Swarm& swarm, const tessiktest::MadeTorrent& made, const std::string& root, int limit_kb) {
    swarm.stop_seeder();
    swarm.start_seeder();
    tessiktest::TessikHome home(root);
    if (tessik_init(home.param()) != 0) throw std::runtime_error("tessik_init failed");
    if (tessik_set_param(tessik::BT_KEY_SPEED_LIMIT, std::to_string(limit_kb).c_str()) != 0) {
        throw std::runtime_error("speed limit refused");
    }
    char hash[65];
    if (tessik_add_torrent0(made.torrent_path.c_str(), hash) != 0) throw std::runtime_error("add failed");
    tessik::tessik_torrent_info info {};
    clock_type::time_point t0;
    uint64_t b0 = 0;
    testkit::wait_until(
        [&] {
            if (tessik_get_torrent(hash, &info) != 0) return false;
            if (b0 == 0 && info.download_size >= 1048576) {
                t0 = clock_type::now();
                b0 = info.download_size;
            }
            return info.is_complete;
        },
        std::chrono::hours(1), std::chrono::milliseconds(5));
    const double seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
    const double rate = static_cast<double>(info.wanted_size - b0) / seconds;
    tessik_cleanup();
    return rate;
}

double run_libtorrent(tessiktest::Swarm& swarm, const tessiktest::MadeTorrent& made, const std::string& root, int limit_kb) {
    swarm.stop_seeder();
    swarm.start_seeder();
    fs::create_directories(root);
    const std::string script = std::string(CUMBREL_SOURCE_DIR) + "/bench/tessik/lt_limited_download.py";
    const std::string log = root + "/lt.log";
    testkit::ChildProcess child({"/usr/bin/python3", script, made.torrent_path, root,
                                 std::to_string(testkit::free_loopback_port()), std::to_string(limit_kb * 1000)},
                                log);
    const int exit = child.wait_exit(std::chrono::minutes(10));
    const std::string text = testkit::read_file(log);
    if (exit != 0) throw std::runtime_error("libtorrent peer failed (" + std::to_string(exit) + "): " + text);
    const auto at = text.find("rate ");
    if (at == std::string::npos) throw std::runtime_error("libtorrent peer printed no rate: see " + log);
    return std::strtod(text.c_str() + at + 5, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    const int limit_kb = argc > 1 ? std::atoi(argv[1]) : 2000;
    const uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 24;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    testkit::Sandbox box("tessik-limit-bench");
    fs::create_directories(box.file("swarm"));
    tessiktest::Swarm swarm(box.file("swarm"));
    const auto made = swarm.make("limited.bin", {{"limited.bin", mib * 1048576}}, 256);
    swarm.start_tracker();
    std::printf("torrent of %llu MiB from a loopback transmission-daemon, limit %d kB/s\n", (unsigned long long)mib,
                limit_kb);
    std::vector<double> tessik_rates, lt_rates;
    for (int round = 0; round < rounds; ++round) {
        const std::string a = box.file("tessik-" + std::to_string(round));
        const std::string b = box.file("lt-" + std::to_string(round));
        // Alternated: which peer goes first changes every round.
        if (round % 2 == 0) {
            tessik_rates.push_back(run_tessik(swarm, made, a, limit_kb));
            lt_rates.push_back(run_libtorrent(swarm, made, b, limit_kb));
        } else {
            lt_rates.push_back(run_libtorrent(swarm, made, b, limit_kb));
            tessik_rates.push_back(run_tessik(swarm, made, a, limit_kb));
        }
        std::printf("round %d: tessik %.0f B/s, libtorrent %.0f B/s\n", round, tessik_rates.back(), lt_rates.back());
        fs::remove_all(a);
        fs::remove_all(b);
    }
    const double limit = limit_kb * 1000.0;
    const double t = median(tessik_rates), l = median(lt_rates);
    std::printf("median rate under the limit: tessik %.0f B/s (%.3f of the limit), libtorrent %.0f B/s (%.3f of the limit)\n",
                t, t / limit, l, l / limit);
    std::printf("ratio (tessik rate / libtorrent rate) %.3f\n", t / l);
    return 0;
}
