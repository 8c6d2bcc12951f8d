// Moving a sync root: the engine's size test and copy of the old root into the new one
// against cp -a on the same tree, alternated rounds. Usage: merrow_root_move_bench [folder]
// (default $TMPDIR or /tmp); it needs about three times the tree's size free there.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "bench/bench_pair.h"
#include "merrowsdk/merrowmanager/merrow_manager.h"

namespace {

namespace fs = boost::filesystem;

void fill(const std::string& folder, int files, std::size_t bytes) {
    std::vector<char> block(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        block[i] = static_cast<char>((i * 131 + 7) & 0xff);
    }
    for (int i = 0; i < files; ++i) {
        const fs::path path = fs::path(folder) / ("d" + std::to_string(i % 64)) / ("f" + std::to_string(i) + ".bin");
        fs::create_directories(path.parent_path());
        std::ofstream(path.string(), std::ios::binary).write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

void compare(const std::string& title, const std::string& base, int files, std::size_t bytes, double work,
             const char* unit) {
    const std::string source = base + "/source";
    fs::remove_all(base);
    fill(source, files, bytes);
    const auto manager = boost::make_shared<merrow::MerrowManager>();
    const std::string ours = base + "/ours";
    const std::string peer = base + "/peer";
    bench::Pair(title, "engine", "cp -a")
        .work(work, unit)
        .run_costs(
            [&] {
                fs::remove_all(ours);
                fs::create_directories(ours);
                const double seconds = bench::seconds_of([&] {
                    if (manager->on_task_caculate_size(nullptr, source, ours) != 0) {
                        std::fprintf(stderr, "the engine's move failed\n");
                    }
                });
                fs::remove_all(ours);
                return seconds;
            },
            [&] {
                fs::remove_all(peer);
                const std::string command = "cp -a '" + source + "' '" + peer + "'";
                const double seconds = bench::seconds_of([&] {
                    if (std::system(command.c_str()) != 0) {
                        std::fprintf(stderr, "cp -a failed\n");
                    }
                });
                fs::remove_all(peer);
                return seconds;
            });
    fs::remove_all(base);
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = argc > 1 ? argv[1] : (tmp ? tmp : "/tmp");
    const std::string base = folder + "/merrow-root-move-" + std::to_string(::getpid());
    compare("Root move, 2 GiB in 1 MiB files", base, 2048, 1 << 20, 2048, "MiB");
    compare("Root move, 10,000 files of 4 KiB", base, 10000, 4096, 10000, "files");
    return 0;
}
