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
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/local_file_monitor/local_file_scanner.h"
#include "base/local_file_monitor/read_local_changes.h"
#include "base/messageloop/message_loop_manager.h"
#include "bench/bench_pair.h"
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

// A bare inotifywait watching the same folder, its lines read through a pipe: the peer.
class InotifyWait {
public:
    explicit InotifyWait(const std::string& folder) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        std::vector<std::string> args{"inotifywait", "-m", "-q", "-e", "modify", "--format", "%f", folder};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        if (posix_spawnp(&_pid, "inotifywait", &actions, nullptr, argv.data(), environ) != 0) _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        _out = fds[0];
    }
    ~InotifyWait() {
        if (_pid > 0) {
            ::kill(_pid, SIGTERM);
            ::waitpid(_pid, nullptr, 0);
        }
        if (_out >= 0) ::close(_out);
    }
    bool running() const { return _pid > 0; }
    // Reads up to the end of the next line.
    bool next_line() {
        char c = 0;
        while (::read(_out, &c, 1) == 1) {
            if (c == '\n') return true;
        }
        return false;
    }

private:
    pid_t _pid = -1;
    int _out = -1;
};

// Each change is seen by both sides at once: our reader (its record time less the deliberate
// window) and a bare inotifywait (its line). A round is 50 changes; after a warm-up round,
// the per-round medians of the two are compared.
void bench_latency(const std::string& root) {
    fs::create_directories(root + "/lat/sub");
    const std::string target = root + "/lat/sub/edited.txt";
    std::ofstream(target) << "x";
    std::mutex mutex;
    std::condition_variable arrived;
    int seen = 0;
    Clock::time_point seen_at;
    base::ReadLocalChanges reader;
    reader.start(root + "/lat", [&](boost::shared_ptr<ptree> batch) {
        const auto now = Clock::now();
        for (const auto& item : batch->get_child("file_items")) {
            if (item.second.get<std::string>("local_path") == target) {
                std::lock_guard<std::mutex> lock(mutex);
                ++seen;
                seen_at = now;
                arrived.notify_all();
                break;
            }
        }
        return 0;
    });
    InotifyWait peer(root + "/lat/sub");
    if (!peer.running()) {
        std::printf("inotifywait missing (inotify-tools): latency not compared\n");
        reader.stop();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // inotifywait sets its watch
    const double window_ms = base::ReadLocalChanges::kLatencySeconds * 1000;
    bench::Pair pair("", "reader", "inotifywait");
    std::vector<double> ours, bare;
    const int rounds = bench::rounds_from_environment();
    for (int round = 0; round <= rounds; ++round) {
        std::vector<double> o, b;
        for (int i = 0; i < 50; ++i) {
            std::unique_lock<std::mutex> lock(mutex);
            const int before = seen;
            lock.unlock();
            const auto start = Clock::now();
            std::ofstream(target, std::ios::app) << "y";
            peer.next_line();
            b.push_back(ms_since(start));
            lock.lock();
            arrived.wait(lock, [&] { return seen > before; });
            o.push_back(std::chrono::duration<double, std::milli>(seen_at - start).count() - window_ms);
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // separate windows
        }
        if (round > 0) {  // the first is the warm-up
            ours.push_back(median(o));
            bare.push_back(median(b));
        }
    }
    pair.report("change to record beyond the window, median of 50 changes a round", ours, bare, "ms");
    reader.stop();
}

// Active objects and object size of a kernel slab, when the kernel keeps it apart.
bool slab(const std::string& name, long* active, long* size) {
    std::ifstream in("/proc/slabinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first;
        long objects = 0;
        if (fields >> first && first == name && fields >> *active >> objects >> *size) return true;
    }
    return false;
}

void bench_watches(const std::string& root) {
    const std::string top = root + "/many";
    std::printf("generating 100000 folders...\n");
    for (int d = 0; d < 100000; ++d) {
        fs::create_directories(top + "/a" + std::to_string(d / 1000) + "/b" + std::to_string(d));
    }
    const double find = run_find(top);
    const long before = rss_kib();
    long marks_before = 0, mark_size = 0;
    const bool separate = slab("inotify_inode_mark", &marks_before, &mark_size);
    platform::fsevents::InotifyEventStream stream;
    const auto start = Clock::now();
    const int error = stream.start(top, 0.01, [](const std::vector<platform::fsevents::Event>&) {});
    const double took = ms_since(start);
    const long after = rss_kib();
    std::printf("watching %zu folders (start %d): %.1f ms to start (find over them %.1f ms, ratio %.2fx), "
                "%.0f KiB resident, %.0f bytes a folder\n",
                stream.watch_count(), error, took, find, took / find, static_cast<double>(after - before),
                (after - before) * 1024.0 / std::max<std::size_t>(1, stream.watch_count()));
    long marks_after = 0;
    if (separate && slab("inotify_inode_mark", &marks_after, &mark_size)) {
        std::printf("kernel: %ld more inotify marks of %ld bytes each (%.0f bytes a folder)\n",
                    marks_after - marks_before, mark_size,
                    static_cast<double>((marks_after - marks_before) * mark_size) /
                        static_cast<double>(std::max<std::size_t>(1, stream.watch_count())));
    } else {
        std::printf("kernel: the inotify mark slab is merged with others here; %zu watches held "
                    "(the kernel's inotify_inode_mark object each)\n",
                    stream.watch_count());
    }
    std::printf("  load average %s\n", bench::load_average().c_str());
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
