// Message-loop posting against a bare asio io_context run by one thread, and a telemetry
// log line through internal_log against the agent's own function called directly; rounds
// alternate through the shared helper.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/bind/bind.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/platform/platform_library.h"
#include "base/qlm/library_manager.h"
#include "bench/bench_pair.h"
#include "standins/kallunagent/kallun_agent.h"

namespace {

constexpr int kJobs = 100000;
std::atomic<int> g_done{0};

void job(int) { g_done.fetch_add(1, std::memory_order_relaxed); }

void wait_for(int count) {
    while (g_done.load(std::memory_order_relaxed) < count) {
        std::this_thread::yield();
    }
}

constexpr int kLines = 20000;

}  // namespace

int main() {
    // The agent writes into a throw-away file of its own.
    char folder[] = "/tmp/runtime_bench.XXXXXX";
    std::string agent_file;
    if (mkdtemp(folder) != nullptr) {
        agent_file = std::string(folder) + "/agent.log";
        ::setenv(KALLUN_AGENT_LOG_FILE_ENV, agent_file.c_str(), 1);
    }

    // Both loops run for the whole comparison; each round posts 100k jobs and waits for them.
    base::messageloop::initialize();
    boost::asio::io_context context(1);
    auto work = boost::asio::make_work_guard(context);
    std::thread runner([&] { context.run(); });
    bench::Pair("post 100k jobs to a loop and run them", "message loop", "bare asio")
        .work(kJobs / 1000.0, "k jobs")
        .run(
            [] {
                g_done = 0;
                for (int i = 0; i < kJobs; ++i) base::messageloop::post_worker_task(boost::bind(&job, i));
                wait_for(kJobs);
            },
            [&] {
                g_done = 0;
                for (int i = 0; i < kJobs; ++i) boost::asio::post(context, boost::bind(&job, i));
                wait_for(kJobs);
            });
    work.reset();
    runner.join();
    base::messageloop::uninitialize();

    (void)g_object_library_manager.initialize();
    const std::string path = base::platform::get_current_librray_path() + "libkallunagent.so";
    void* agent = dlopen(path.c_str(), RTLD_LAZY);
    auto log = reinterpret_cast<KallunAgentLogFunction>(agent ? dlsym(agent, KALLUN_AGENT_LOG_SYMBOL) : nullptr);
    auto logid = reinterpret_cast<KallunAgentRandomLogidFunction>(agent ? dlsym(agent, KALLUN_AGENT_RANDOM_LOGID_SYMBOL)
                                                                        : nullptr);
    if (log == nullptr || logid == nullptr) {
        std::fprintf(stderr, "telemetry agent not found beside the benchmark\n");
        return 1;
    }
    bench::Pair("one telemetry log line", "internal_log", "agent direct")
        .work(kLines / 1000.0, "k lines")
        .run(
            [] {
                for (int i = 0; i < kLines; ++i) internal_log(LOG_NOTICE, BASE_LOG_TAGS, "bench line %d of %s", 7, "telemetry");
            },
            [&] {
                for (int i = 0; i < kLines; ++i) {
                    char line[2048];
                    std::snprintf(line, sizeof line, "bench line %d of %s", 7, "telemetry");
                    char id[32];
                    std::snprintf(id, sizeof id, "%lld", logid());
                    log(LOG_NOTICE, "client_running:trace;quayforge", line, id);
                }
            });
    g_object_library_manager.uninitialize();
    dlclose(agent);
    if (!agent_file.empty()) {
        std::remove(agent_file.c_str());
        rmdir(folder);
    }
    return 0;
}
