// Time to download one large torrent from a loopback transmission-daemon seeder, and CPU time
// per MiB: the library against libtorrent driven directly (python3-libtorrent) in the same run.
// Both clocks start when the engine's session is made (tessik_init; the peer's lt.session), so
// neither start-up of a program nor of an interpreter is counted. Rounds alternate which peer
// goes first; the median of the per-round ratios is quoted.
// Usage: tessik_download_bench [MiB, default 1024] [rounds, default 3]
#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

double cpu_seconds(int who) {
    rusage usage {};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Result {
    double seconds = 0;
    double cpu = 0;
};

// A fresh seeder per run: transmission serves one connection per address and torrent, and
// remembers a peer that just left.
Result run_tessik(tessiktest::Swarm& swarm, const tessiktest::MadeTorrent& made, const std::string& root) {
    swarm.stop_seeder();
    swarm.start_seeder();
    tessiktest::TessikHome home(root);
    const double cpu0 = cpu_seconds(RUSAGE_SELF);
    const auto t0 = clock_type::now();
    if (tessik_init(home.param()) != 0) throw std::runtime_error("tessik_init failed");
    char hash[65];
    if (tessik_add_torrent0(made.torrent_path.c_str(), hash) != 0) throw std::runtime_error("add failed");
    tessik::tessik_torrent_info info {};
    testkit::wait_until(
        [&] { return tessik_get_torrent(hash, &info) == 0 && info.is_complete; }, std::chrono::hours(1),
        std::chrono::milliseconds(20));
    Result r;
    r.seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
    r.cpu = cpu_seconds(RUSAGE_SELF) - cpu0;  // like the peer's: the goodbye is not counted
    tessik_cleanup();
    return r;
}

// The peer reports its own span from session creation to finish and the CPU spent in it.
Result run_libtorrent(tessiktest::Swarm& swarm, const tessiktest::MadeTorrent& made, const std::string& root) {
    swarm.stop_seeder();
    swarm.start_seeder();
    fs::create_directories(root);
    const std::string script = std::string(CUMBREL_SOURCE_DIR) + "/bench/tessik/lt_download.py";
    const std::string log = root + "/lt.log";
    testkit::ChildProcess child({"/usr/bin/python3", script, made.torrent_path, root, std::to_string(testkit::free_loopback_port())},
                                log);
    if (child.wait_exit(std::chrono::minutes(10)) != 0) throw std::runtime_error("libtorrent peer failed: see " + log);
    Result r;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (std::sscanf(line.c_str(), "seconds %lf cpu %lf", &r.seconds, &r.cpu) == 2) return r;
    }
    throw std::runtime_error("libtorrent peer reported no time: see " + log);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    testkit::Sandbox box("tessik-bench");
    fs::create_directories(box.file("swarm"));
    tessiktest::Swarm swarm(box.file("swarm"));
    const auto made = swarm.make("big.bin", {{"big.bin", mib * 1048576}}, 1024);
    swarm.start_tracker();
    swarm.start_seeder();
    std::printf("torrent of %llu MiB seeded by transmission-daemon on loopback\n", (unsigned long long)mib);
    std::vector<double> speed_ratios, cpu_ratios, tessik_times, lt_times;
    for (int round = 0; round < rounds; ++round) {
        const std::string a = box.file("tessik-" + std::to_string(round));
        const std::string b = box.file("lt-" + std::to_string(round));
        Result t_run, lt_run;
        if (round % 2 == 0) {
            t_run = run_tessik(swarm, made, a);
            lt_run = run_libtorrent(swarm, made, b);
        } else {
            lt_run = run_libtorrent(swarm, made, b);
            t_run = run_tessik(swarm, made, a);
        }
        std::printf("round %d (%s first): tessik %.2f s (%.3f CPU s), libtorrent %.2f s (%.3f CPU s)\n", round,
                    round % 2 == 0 ? "tessik" : "libtorrent", t_run.seconds, t_run.cpu, lt_run.seconds, lt_run.cpu);
        tessik_times.push_back(t_run.seconds);
        lt_times.push_back(lt_run.seconds);
        speed_ratios.push_back(lt_run.seconds / t_run.seconds);
        cpu_ratios.push_back(t_run.cpu / lt_run.cpu);
        fs::remove_all(a);
        fs::remove_all(b);
    }
    std::printf("time-to-complete, median of %d: tessik %.2f s, libtorrent %.2f s; speed ratio (libtorrent time / "
                "tessik time) median %.3f (%.3f..%.3f)\n",
                rounds, median(tessik_times), median(lt_times), median(speed_ratios),
                *std::min_element(speed_ratios.begin(), speed_ratios.end()),
                *std::max_element(speed_ratios.begin(), speed_ratios.end()));
    std::printf("CPU ratio (tessik / libtorrent) median %.3f (%.3f..%.3f)\n", median(cpu_ratios),
                *std::min_element(cpu_ratios.begin(), cpu_ratios.end()),
                *std::max_element(cpu_ratios.begin(), cpu_ratios.end()));
    return 0;
}
