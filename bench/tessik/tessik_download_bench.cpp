// Time to download one large torrent from a loopback libtorrent seeder, and CPU time per MiB:
// the library against libtorrent driven directly (python3-libtorrent) in the same run, rounds
// alternated through the shared helper. The seeder is libtorrent with the downloaders'
// settings, so it is not the limit; its own CPU per MiB served is reported for each side.
// Both clocks start when the engine's session is made (tessik_init; the peer's lt.session), so
// neither start-up of a program nor of an interpreter is counted. The library keeps the tests'
// message level 4 (peer traffic alerts on), the dearer case; the peer asks for no alerts.
// Usage: tessik_download_bench [MiB, default 1024]
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_pair.h"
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

Result run_tessik(const tessiktest::MadeTorrent& made, const std::string& root) {
    tessiktest::TessikHome home(root, "", ", \"message-level\": 4");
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
Result run_libtorrent(const tessiktest::MadeTorrent& made, const std::string& root) {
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

// CPU seconds a child has used so far, from /proc.
double process_cpu(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    testkit::Sandbox box("tessik-bench");
    fs::create_directories(box.file("swarm"));
    tessiktest::Swarm swarm(box.file("swarm"));
    const auto made = swarm.make("big.bin", {{"big.bin", mib * 1048576}}, 1024);
    swarm.start_tracker();
    const int seed_port = testkit::free_loopback_port();
    testkit::ChildProcess seeder({"/usr/bin/python3", std::string(CUMBREL_SOURCE_DIR) + "/bench/tessik/lt_seed.py",
                                  made.torrent_path, swarm.data_dir(), std::to_string(seed_port)},
                                 box.file("seeder.log"));
    if (!testkit::wait_until([&] { return swarm.scrape_complete(made.hash) >= 1; }, std::chrono::seconds(120),
                             std::chrono::milliseconds(100))) {
        std::fprintf(stderr, "the libtorrent seeder never announced itself; see %s\n", box.file("seeder.log").c_str());
        return 1;
    }
    std::printf("torrent of %llu MiB seeded by libtorrent on loopback\n", (unsigned long long)mib);
    bench::Pair pair("download of " + std::to_string(mib) + " MiB", "tessik", "libtorrent");
    std::vector<double> cpu_ours, cpu_peer, seed_ours, seed_peer;
    int round = 0;
    auto side = [&](bool ours) {
        const std::string folder = box.file((ours ? "tessik-" : "lt-") + std::to_string(round++));
        const double seed_cpu = process_cpu(seeder.pid());
        const Result r = ours ? run_tessik(made, folder) : run_libtorrent(made, folder);
        const double served = process_cpu(seeder.pid()) - seed_cpu;
        fs::remove_all(folder);
        if (!pair.warming_up()) {
            (ours ? cpu_ours : cpu_peer).push_back(r.cpu * 1000 / static_cast<double>(mib));
            (ours ? seed_ours : seed_peer).push_back(served * 1000 / static_cast<double>(mib));
        }
        return r.seconds;
    };
    pair.work(static_cast<double>(mib), "MiB").run_costs([&] { return side(true); }, [&] { return side(false); });
    pair.report("downloader CPU per MiB", cpu_ours, cpu_peer, "ms");
    pair.report("seeder CPU per MiB served to each", seed_ours, seed_peer, "ms");
    return 0;
}
