// Scanner pass over a generated tree against find, change-to-record latency against a bare
// inotify read, and the cost of watching many folders. Prints figures and ratios.
#include <fcntl.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/local_file_monitor/local_file_scanner.h"
#include "bench/bench_pair.h"
#include "base/local_file_monitor/read_local_changes.h"
#include "base/messageloop/message_loop_manager.h"
#include "platform/fsevents/inotify_event_stream.h"

extern char** environ;
namespace fs = std::filesystem;
using boost::property_tree::ptree;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

long rss_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

std::vector<std::string> make_tree(const std::string& root, int folders, int files_per_folder) {
    std::vector<std::string> files;
    for (int d = 0; d < folders; ++d) {
        const std::string dir = root + "/d" + std::to_string(d / 100) + "/e" + std::to_string(d);
        fs::create_directories(dir);
        for (int f = 0; f < files_per_folder; ++f) {
            files.push_back(dir + "/f" + std::to_string(f) + ".dat");
            const int fd = ::open(files.back().c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            (void)!::write(fd, "0123456789", static_cast<std::size_t>(f % 10 + 1));
            ::close(fd);
        }
    }
    return files;
}

double run_find(const std::string& root) {
    const std::string format = "%s %T@ %p\\n";
    std::vector<std::string> args{"find", root, "-printf", format};
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double took = ms_since(start);
    posix_spawn_file_actions_destroy(&actions);
    return took;
}

void bench_scan(const std::string& root) {
    std::printf("generating 100000 files in 5000 folders...\n");
    const auto files = make_tree(root, 5000, 20);
    std::vector<ptree> items;
    items.reserve(files.size());
    for (const auto& path : files) {
        struct stat st;
        ::stat(path.c_str(), &st);
        ptree item;
        item.put("localPath", path);
        item.put("mtime", static_cast<long long>(st.st_mtim.tv_sec));
        item.put("size", static_cast<long long>(st.st_size));
        items.push_back(std::move(item));
    }
    // Every tenth file is reported as changed.
    for (std::size_t i = 0; i < items.size(); i += 10) {
        items[i].put("size", 999);
    }
    // find stats every entry it walks (for %s and %T@), as the scanner stats every known file.
    bench::Pair("scan of 100000 known files in 5000 folders", "scanner", "find -printf")
        .unit("ms")
        .run_costs(
            [&] {
                std::mutex mutex;
                std::condition_variable done;
                bool finished = false;
                std::size_t reported = 0;
                // A scanner clears its busy flag after the callback returns: one per round.
                auto scanner = boost::make_shared<base::LocalFileScanner>();
                std::vector<ptree> list(items);  // the caller hands its list over
                const auto start = Clock::now();
                scanner->start(std::move(list), [&](std::vector<ptree> changed) {
                    std::lock_guard<std::mutex> lock(mutex);
                    reported = changed.size();
                    finished = true;
                    done.notify_all();
                    return 0;
                });
                std::unique_lock<std::mutex> lock(mutex);
                done.wait(lock, [&] { return finished; });
                const double took = ms_since(start);
                if (reported != items.size() / 10) {
                    std::printf("unexpected count %zu\n", reported);
                }
                return took;
            },
            [&] { return run_find(root); });
}

void bench_latency(const std::string& root) {
    fs::create_directories(root + "/lat/sub");
    const std::string target = root + "/lat/sub/edited.txt";
    std::ofstream(target) << "x";
    std::mutex mutex;
    std::condition_variable arrived;
    std::atomic<int> seen{0};
    base::ReadLocalChanges reader;
    reader.start(root + "/lat", [&](boost::shared_ptr<ptree> batch) {
        for (const auto& item : batch->get_child("file_items")) {
            if (item.second.get<std::string>("local_path") == target) {
                std::lock_guard<std::mutex> lock(mutex);
                ++seen;
                arrived.notify_all();
                break;
            }
        }
        return 0;
    });
    std::vector<double> ours;
    for (int i = 0; i < 200; ++i) {
        const int before = seen.load();
        const auto start = Clock::now();
        std::ofstream(target, std::ios::app) << "y";
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait(lock, [&] { return seen.load() > before; });
        ours.push_back(ms_since(start));
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // separate windows
    }
    reader.stop();
    // The bare kernel path: one inotify watch, a blocking read.
    const int fd = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(fd, (root + "/lat/sub").c_str(), IN_MODIFY);
    std::vector<double> bare;
    alignas(struct inotify_event) char buffer[4096];
    for (int i = 0; i < 200; ++i) {
        const auto start = Clock::now();
        std::ofstream(target, std::ios::app) << "y";
        (void)!::read(fd, buffer, sizeof buffer);
        bare.push_back(ms_since(start));
    }
    ::close(fd);
    std::printf("change to record (latency setting 0.01 s): median %.2f ms, p99 %.2f ms; bare inotify read median "
                "%.3f ms, p99 %.3f ms; ratio of medians %.0fx\n",
                median(ours), percentile(ours, 0.99), median(bare), percentile(bare, 0.99),
                median(ours) / median(bare));
}

void bench_watches(const std::string& root) {
    const std::string top = root + "/many";
    std::printf("generating 100000 folders...\n");
    for (int d = 0; d < 100000; ++d) {
        fs::create_directories(top + "/a" + std::to_string(d / 1000) + "/b" + std::to_string(d));
    }
    const double find = run_find(top);
    const long before = rss_kib();
    platform::fsevents::InotifyEventStream stream;
    const auto start = Clock::now();
    const int error = stream.start(top, 0.01, [](const std::vector<platform::fsevents::Event>&) {});
    const double took = ms_since(start);
    const long after = rss_kib();
    std::printf("watching %zu folders (start %d): %.1f ms to start (find over them %.1f ms, ratio %.2fx), "
                "%.0f KiB resident, %.0f bytes a folder\n",
                stream.watch_count(), error, took, find, took / find, static_cast<double>(after - before),
                (after - before) * 1024.0 / std::max<std::size_t>(1, stream.watch_count()));
    stream.stop();
}

}  // namespace

// With an argument, runs only the part of that name: latency, scan or watches.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    base::messageloop::initialize();
    const std::string root = fs::temp_directory_path().string() + "/watch-bench-" + std::to_string(::getpid());
    fs::create_directories(root);
    std::FILE* quiet = std::freopen("/dev/null", "a", stderr);
    (void)quiet;
    if (only.empty() || only == "latency") {
        bench_latency(root);
    }
    if (only.empty() || only == "scan") {
        bench_scan(root + "/scan");
    }
    if (only.empty() || only == "watches") {
        bench_watches(root);
    }
    fs::remove_all(root);
    base::messageloop::uninitialize();
    return 0;
}
