// Time to download one large torrent from a loopback transmission-daemon seeder, and CPU time
// per MiB: the library against libtorrent driven directly (python3-libtorrent) in the same run.
// Usage: tessik_download_bench [MiB, default 1024] [rounds, default 1]
#include <sys/resource.h>
#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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
    tessik_cleanup();
    r.cpu = cpu_seconds(RUSAGE_SELF) - cpu0;
    return r;
}

Result run_libtorrent(tessiktest::Swarm& swarm, const tessiktest::MadeTorrent& made, const std::string& root) {
    swarm.stop_seeder();
    swarm.start_seeder();
    fs::create_directories(root);
    const std::string script = std::string(CUMBREL_SOURCE_DIR) + "/bench/tessik/lt_download.py";
    const double cpu0 = cpu_seconds(RUSAGE_CHILDREN);
    const auto t0 = clock_type::now();
    testkit::ChildProcess child({"/usr/bin/python3", script, made.torrent_path, root, std::to_string(testkit::free_loopback_port())},
                                root + "/lt.log");
    if (child.wait_exit(std::chrono::minutes(10)) != 0) throw std::runtime_error("libtorrent peer failed: see " + root + "/lt.log");
    Result r;
    r.seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
    r.cpu = cpu_seconds(RUSAGE_CHILDREN) - cpu0;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    testkit::Sandbox box("tessik-bench");
    fs::create_directories(box.file("swarm"));
    tessiktest::Swarm swarm(box.file("swarm"));
    const auto made = swarm.make("big.bin", {{"big.bin", mib * 1048576}}, 1024);
    swarm.start_tracker();
    swarm.start_seeder();
    std::printf("torrent of %llu MiB seeded by transmission-daemon on loopback\n", (unsigned long long)mib);
    Result tessik_total, lt_total;
    for (int round = 0; round < rounds; ++round) {
        const std::string a = box.file("tessik-" + std::to_string(round));
        const std::string b = box.file("lt-" + std::to_string(round));
        const Result t_run = run_tessik(swarm, made, a);
        const Result lt_run = run_libtorrent(swarm, made, b);
        std::printf("round %d: tessik %.2f s (%.3f CPU s), libtorrent %.2f s (%.3f CPU s)\n", round, t_run.seconds,
                    t_run.cpu, lt_run.seconds, lt_run.cpu);
        tessik_total.seconds += t_run.seconds;
        tessik_total.cpu += t_run.cpu;
        lt_total.seconds += lt_run.seconds;
        lt_total.cpu += lt_run.cpu;
        fs::remove_all(a);
        fs::remove_all(b);
    }
    const double total_mib = static_cast<double>(mib) * rounds;
    std::printf("time-to-complete: tessik %.2f s, libtorrent %.2f s; speed ratio (libtorrent time / tessik time) %.3f\n",
                tessik_total.seconds, lt_total.seconds, lt_total.seconds / tessik_total.seconds);
    std::printf("CPU per MiB: tessik %.3f ms, libtorrent %.3f ms; ratio (tessik / libtorrent) %.3f\n",
                1000 * tessik_total.cpu / total_mib, 1000 * lt_total.cpu / total_mib, tessik_total.cpu / lt_total.cpu);
    return 0;
}
