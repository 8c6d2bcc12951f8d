// The engine's folder walk against find, and the worker loop's load under transfer reports.
// Prints figures and ratios; with an argument runs only "walk" or "reports".
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "merrowsdk/base/platform_api.h"
#include "merrowsdk/base/sync_sdk_entry.h"
#include "merrowsdk/base/exit_manager.h"
#include "merrowsdk/base/util.h"
#include "merrowsdk/filetransfer/file_trans_manager.h"
#include "merrowsdk/utility/utility.h"
#include "tools/civolume/case_insensitive_volume.h"

namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// 50,000 folders of 19 files each plus the folders: 1,000,000 entries, made in the backing
// folder directly (quick) and walked through the mount.
void make_tree(const std::string& backing) {
    char path[512];
    for (int f = 0; f < 50000; ++f) {
        std::snprintf(path, sizeof path, "%s/d%02d/f%05d", backing.c_str(), f % 100, f);
        fs::create_directories(path);
        const std::size_t base_length = std::strlen(path);
        for (int i = 0; i < 19; ++i) {
            std::snprintf(path + base_length, sizeof path - base_length, "/file%02d%s", i, i == 7 ? ".tmp" : ".txt");
            if (FILE* out = std::fopen(path, "w")) {
                std::fclose(out);
            }
        }
    }
}

double run_find(const std::string& root) {
    const std::string command = "find '" + root + "' -printf '%s %T@ %p\\n' > /dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::printf("find failed\n");
    }
    return ms_since(start);
}

double run_walk(const std::string& root, std::size_t& entries, std::size_t& ignored) {
    entries = 0;
    ignored = 0;
    int error = 0;
    std::string error_path;
    const auto start = Clock::now();
    base::platform::walk_dir(true, root, [&](bool is_dir, const std::string& path, std::int64_t, std::int64_t, bool&) {
        ++entries;
        if (!is_dir && base::util::is_upload_file_need_ignored(path)) {
            ++ignored;
        }
        return true;
    }, error, error_path);
    return ms_since(start);
}

void bench_walk(const std::string& scratch) {
    if (std::getenv("CUMBREL_BUILD_DIR") == nullptr) {
        setenv("CUMBREL_BUILD_DIR", CUMBREL_BUILD_DIR_DEFAULT, 1);
    }
    civolume::CaseInsensitiveVolume volume(scratch + "/backing", scratch + "/mnt");
    if (!volume.mounted()) {
        std::printf("walk: no volume: %s\n", volume.reason().c_str());
        return;
    }
    std::printf("generating 1000000 entries in 50000 folders...\n");
    make_tree(volume.backing());
    const std::string root = volume.path();
    std::size_t entries = 0;
    std::size_t ignored = 0;
    run_walk(root, entries, ignored);  // warm both caches
    run_find(root);
    std::vector<double> walks, finds;
    for (int round = 0; round < 5; ++round) {
        finds.push_back(run_find(root));
        walks.push_back(run_walk(root, entries, ignored));
        std::printf("round %d: find %.0f ms, walk_dir %.0f ms\n", round + 1, finds.back(), walks.back());
    }
    const double walk = median(walks), find = median(finds);
    std::printf("walk_dir with the ignore test over %zu entries (%zu ignored) on the volume: %.0f ms; "
                "find -printf %.0f ms; ratio %.2fx find\n",
                entries, ignored, walk, find, walk / find);
}

double thread_cpu_ms(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Empty callbacks measure the service layer alone; looking callbacks add what a task does
// with each report (find its transfer id).
void bench_reports(bool look) {
    sync_sdk_init_internal(nullptr, nullptr, nullptr, "{}");
    auto trans = utility::get_file_trans_manager();
    // Each task looks for its own transfer in every report, as the sync tasks do.
    std::atomic<std::uint64_t> matched{0};
    for (int task = 0; task < 1000; ++task) {
        const std::string mine = std::to_string(task);
        trans->register_task_callback([mine, look, &matched](bool, const boost::property_tree::ptree& message) {
            if (!look || message.empty()) {
                return 0;
            }
            const auto& report = message.front().second;
            const auto id = report.find("task_id");
            if (id != report.not_found() && id->second.data() == mine) {
                matched.fetch_add(1, std::memory_order_relaxed);
            }
            return 0;
        });
    }
    auto worker = std::make_shared<std::promise<pthread_t>>();
    auto future = worker->get_future();
    base::messageloop::post_worker_task([worker] { worker->set_value(pthread_self()); });
    clockid_t worker_clock;
    pthread_getcpuclockid(future.get(), &worker_clock);

    char report[512];
    const double cpu_start = thread_cpu_ms(worker_clock);
    const auto start = Clock::now();
    // 10,000 reports in one second: 100 batches of 100, one every 10 ms.
    for (int batch = 0; batch < 100; ++batch) {
        for (int i = 0; i < 100; ++i) {
            const int id = batch * 100 + i;
            std::snprintf(report, sizeof report,
                          "{\"progress\":{\"task_id\":\"%d\",\"local_path\":\"\\/Users\\/a\\/Sync\\/folder\\/file%d.bin\","
                          "\"server_path\":\"\\/_zdx_.workspace\\/folder\\/file%d.bin\",\"size\":\"104857600\","
                          "\"finished\":\"%d\",\"speed\":\"1048576\"}}",
                          id % 1000, id, id, id * 1000);
            trans->notify_sync_file_transfer_progress(true, report);
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (batch + 1)));
    }
    auto drained = std::make_shared<std::promise<void>>();
    auto drained_future = drained->get_future();
    base::messageloop::post_worker_task([drained] {
        base::messageloop::post_worker_task([drained] { drained->set_value(); });
    });
    drained_future.wait();
    const double wall = ms_since(start);
    const double busy = thread_cpu_ms(worker_clock) - cpu_start;
    std::printf("10000 transfer reports in %.0f ms to 1000 %s callbacks (%llu matches): worker loop busy %.0f ms, "
                "share %.1f%%\n",
                wall, look ? "id-matching" : "empty", static_cast<unsigned long long>(matched.load()), busy, 100.0 * busy / wall);
    base::ExitManager::get_instance()->exit();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // rounds show as they finish
    const std::string scratch = fs::temp_directory_path().string() + "/merrowsdk-bench-" + std::to_string(::getpid());
    fs::create_directories(scratch);
    if (only.empty() || only == "reports") {
        for (int round = 0; round < 3; ++round) {
            bench_reports(false);
            bench_reports(true);
        }
    }
    if (only.empty() || only == "walk") {
        bench_walk(scratch);
    }
    fs::remove_all(scratch);
    return 0;
}
