// Upload throughput: a file (1 GiB by default) through the kernel's upload function table and
// the upload library stand-in, against a shell script speaking the same protocol with curl
// (md5sum of the blocks, precreate, superfile2 per block, create) at the same parallelism,
// both to one emulator, rounds alternated. Every round uploads new content, so neither side
// meets the rapid upload.
//   quayforge_upload_bench [--size-mib N] [--parallel P]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_pair.h"
#include "base/platform/platform_library.h"
#include "base/qlm/library_manager.h"
#include "quayforge/sdk/upload/tcu_sdk_wrapper.h"
#include "tools/emulator/service_emulator.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;

void write_random(const std::string& path, std::size_t size) {
    std::mt19937_64 rng(7);
    std::vector<std::uint64_t> chunk(1 << 17);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t done = 0; done < size;) {
        for (auto& v : chunk) v = rng();
        const std::size_t n = std::min(size - done, chunk.size() * 8);
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
        done += n;
    }
}

// New content for the round: its first bytes carry the round number.
void stamp(const std::string& path, std::uint64_t round) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.write(reinterpret_cast<const char*>(&round), sizeof round);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t size_mib = 1024;
    int parallel = 4;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--size-mib")) size_mib = static_cast<std::size_t>(std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--parallel")) parallel = std::atoi(argv[i + 1]);
    }
    testkit::Sandbox box("upload_bench");
    emulator::EmulatorOptions options;
    options.data_folder = box.file("emulator");
    emulator::ServiceEmulator service(options);
    service.start();
    const auto user = *service.users().by_uk("1001");
    const std::string cookie = "TMUSS=" + user.tmuss;

    // The stand-in beside a kernel folder, its service root and CA next to it.
    const fs::path folder = box.file("Frameworks");
    fs::create_directories(folder);
    fs::copy_file(TCUSDK_LIBRARY_FILE, folder / "libtcusdk.so");
    fs::copy_file(service.certificates().ca_cert, folder / "cacert.pem");
    std::ofstream(folder / "tcusdk.json") << "{\"root\":\"" << service.root() << "\",\"ca_file\":\""
                                          << (folder / "cacert.pem").string() << "\"}";
    if (g_object_library_manager.initialize() != 0) return 1;
    auto libraries = utility::get_library_manager();
    (void)libraries->unregister_library(base::platform::kLibraryUpload);
    if (libraries->register_library(base::platform::kLibraryUpload, (folder / "libtcusdk.so").string()) != 0) return 1;
    TCUSDKInitParam param;
    param.app_id = "146207";
    param.cache_dir = box.file("cache");
    param.uk = "1001";
    param.cid = "0";
    param.cookies = {cookie};
    param.device_id = "bench";
    param.max_channel_count = parallel;
    if (sdk::dl_tcu_sdk_init(param) != 0) return 1;
    if (sdk::dl_tcu_sdk_set_max_task_count(1) != 0) return 1;

    const std::string file = box.file("source.bin");
    write_random(file, size_mib << 20);
    std::uint64_t round = 0;
    // The disk is shared: each round's cloud copy goes once it is timed.
    auto drop = [&](const std::string& cloud) {
        if (auto entry = service.store().find("u1001", cloud)) {
            std::error_code ec;
            fs::remove(service.store().content_path(entry->md5), ec);
        }
    };
    auto ours = [&] {
        stamp(file, ++round);
        const std::string cloud = "/bench/ours-" + std::to_string(round) + "/source.bin";
        const double seconds = bench::seconds_of([&] {
            std::vector<std::uint32_t> ids;
            if (sdk::dl_tcu_sdk_create_task({file}, "/bench/ours-" + std::to_string(round), ids) != 0) std::exit(1);
            for (;;) {
                std::vector<TCUSDKTaskItem> items;
                (void)sdk::dl_tcu_sdk_query_task_items(0, items);
                if (items.empty()) break;
                if (items[0].status == TCU_TASK_FAILED) std::exit(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        drop(cloud);
        return seconds;
    };
    auto peer = [&] {
        stamp(file, ++round);
        const std::string cloud = "/bench/peer-" + std::to_string(round);
        const double seconds = bench::seconds_of([&] {
            testkit::ChildProcess script({UPLOAD_PEER_SCRIPT, service.root(), service.certificates().ca_cert, cookie, file,
                                          cloud, std::to_string(parallel)},
                                         box.file("peer.log"));
            if (script.wait_exit(std::chrono::minutes(10)) != 0) std::exit(1);
        });
        drop(cloud);
        return seconds;
    };
    bench::Pair pair("upload " + std::to_string(size_mib) + " MiB, " + std::to_string(parallel) + " blocks at once",
                     "kernel + libtcusdk", "curl script");
    pair.work(static_cast<double>(size_mib), "MiB").rounds(bench::rounds_from_environment());
    pair.run_costs(ours, peer);
    (void)sdk::dl_tcu_sdk_uninit();
    g_object_library_manager.uninitialize();
    return 0;
}
